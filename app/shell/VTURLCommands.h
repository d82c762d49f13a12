#pragma once
// The text work of the URL commands of the application's schemes ("x-vantry-3", "x-vantry",
// "vantry"): which hosts are commands, the parts of a URL text as it was written, the rewrite
// of a URL without a host into an "open", the plain path of a URL whose host is no command,
// the split of a "file" parameter into paths, and which settings a "defaults" command may
// change. AppController::handleGetURLEvent runs the commands.
#include <QHash>
#include <QString>
#include <QStringList>

#include "app/preview/VTURLRequest.h"

struct AppServices;

// URL texts longer than this are refused unread.
inline constexpr qsizetype kMaxURLCommandLength = 64 * 1024;
// Names used as patterns longer than this match nothing.
inline constexpr qsizetype kMaxURLPatternLength = 256;
// A "file" value splits into at most this many paths; the rest are ignored.
inline constexpr qsizetype kMaxURLFilePaths = 1000;

// The text percent-decoded, or as it is when it is no valid percent-encoding.
QString VTURLDecodedOrSame(const QString& text);

// The 22 command names, in their fixed order.
const QStringList& VTURLCommandNames();

// The parts of a URL text as written (nothing decoded): scheme, host (case kept), the path
// after the host, the query between "?" and "#", the fragment after the first "#".
struct VTURLTextParts {
    bool valid = false;  // a URL at all (a scheme, no white space or control characters)
    QString scheme;
    QString host;
    QString path;
    QString query;
    QString fragment;
    bool hasQuery = false;
};
VTURLTextParts VTSplitURLText(const QString& text);

// The text after the last "#", percent-decoded, when something follows it; else the URL's own
// fragment (decoded); "" when neither.
QString VTURLFragmentFromText(const QString& text);

// The components of the path after its leading "/", each percent-decoded when it can be;
// empty when the path has fewer than two components ("/" or nothing).
QStringList VTURLPathArguments(const QString& rawPath);

// A URL text without a host as the "open" command it means: "x-vantry-3://open/?file=PATH"
// with the path encoded as a query value, and the text's own query kept after it.
QString VTRewriteEmptyHostURLText(const QString& text);

// A URL text whose host is no command as the absolute file path it names.
QString VTPlainPathFromURLText(const QString& text);

// A "file" parameter as paths: a comma ends a path when "/" or "~" follows it, or when the
// path so far ends in a file extension ("." and 1 to 15 ASCII letters or digits, with
// something before the "."); other commas belong to the name. Pieces are trimmed, empty
// ones dropped, at most kMaxURLFilePaths kept.
QStringList VTFilePathsFromURLFileParameter(const QString& value);

// The platform's boolean reading of a text: leading white space, a sign and zeros skipped,
// then "Y", "y", "T", "t" or a digit 1 to 9 is true.
bool VTURLBoolValue(const QString& text);

// The text made absolute the way URL commands do ("~/" and relative names from the home
// folder).
QString VTURLAbsolutePath(const QString& path);

// Whether `defaults` may change this setting: the keys of a fixed list of display, reading,
// print and rendering switches (none of them names a program, a path, an address or script,
// reaches the network, opens or reveals files, or answers a question for the user).
bool VTURLDefaultsKeyIsAllowed(const QString& key);

// Installs the URL handler of AppController::shared() as the application's URL service.
void VTInstallURLCommandServices(AppServices& services);
