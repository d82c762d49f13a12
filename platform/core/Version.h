/*
 * Declares the function that returns the application's version as text.
 */
#pragma once
#include <QString>
namespace platform {
QString applicationVersion();
}
