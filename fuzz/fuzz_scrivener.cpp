// Scrivener projects: the input's parts are the project's files (the binder, two documents of a
// Scrivener 3 project and one of an older one, their comments, the compile settings), laid out
// as a project folder and compiled with and without headings (the first byte's low bit).
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "fuzz/FuzzTarget.h"

namespace {

int fuzzScrivener(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QString folder = fuzz::freshFolder("scrivener");
    const QString project = folder + "/Novel.scriv";
    const QList<QByteArray> parts = fuzz::partsOf(data + 1, size - 1, 6);
    const char* const names[] = {
        "Novel.scrivx",
        "Files/Data/11111111-1111-1111-1111-111111111111/content.rtf",
        "Files/Data/22222222-2222-2222-2222-222222222222/content.rtf",
        "Files/Docs/3.rtf",
        "Files/Data/11111111-1111-1111-1111-111111111111/content.comments",
        "Settings/compile.xml",
    };
    for (int i = 0; i < 6; ++i) fuzz::writeFile(project + "/" + names[i], parts[i]);
    // One importer for the process: each one starts its own queue of conversion threads, which
    // under the sanitizers costs more than the conversions (a compile starts from a clean state).
    static ScrivenerImporter importer;
    // What the binder panel selects at first: every text of the project's sections.
    importer.selectedUUIDs.clear();
    if (const auto sections = importer.binderSectionsForProjectPath(project, false))
        importer.selectedUUIDs = ScrivenerImporter::defaultSelectedUUIDsForBinderSections(*sections);
    QString assets;
    fuzz::show("markdown", importer.markdownForScrivenerProjectAtPath(
                               project, (data[0] & 1) != 0, folder + "/out/Novel.md", &assets));
    fuzz::checkNothingInWorkingFolder();
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(scrivener, fuzzScrivener)
