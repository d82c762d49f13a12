#pragma once
// What every test starts from and gets back when it ends, in whichever order the cases of one
// test program run: the process environment and the working folder, and whatever else a
// program's entry adds (the Qt side adds the user defaults and the private XDG folders).
#include <functional>

namespace testsupport {

// Installs the sandbox into GoogleTest's listeners; call once, after InitGoogleTest.
void installTestSandbox();

// Adds a step run before each test (start) and after it (end, in reverse order of adding).
void addSandboxStep(std::function<void()> start, std::function<void()> end);

}  // namespace testsupport
