#pragma once
// Programs that run what their arguments or input say: shells, language runtimes, the awk
// family, sed, find, xargs, env, busybox, git, make and the like. A document never gives such a
// program its arguments, so Vantry must know one when it sees one, whatever it is called.
#include <QString>

namespace VTProcessorApproval {

// The name of the code runner the program is ("mawk", "python3", "sh" ...), or "" when it is
// none. Decided from what the program is: its name and each name its links lead through
// (/usr/bin/awk -> /etc/alternatives/awk -> /usr/bin/mawk), the file itself when it is a copy
// or hard link of a code runner installed on the system, and a "#!" line that hands the
// program's arguments to such a runner (an awk or sed script, `env -S`, a shell wrapper that
// passes "$@" on).
QString codeRunnerName(const QString& path);

// Whether a bare program name (no folder) is that of a code runner, versions ignored
// ("python3.11", "guile-3.0", "x86_64-linux-gnu-gcc-12").
bool isCodeRunnerName(const QString& name);

}  // namespace VTProcessorApproval
