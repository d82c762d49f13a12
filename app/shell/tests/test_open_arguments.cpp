// Paths and URLs from outside: colon paths of older programs, what a request may name, and how
// the command line's arguments are sent.
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/VolumeLookup.h"

namespace {

// Fixes the two answers the path conversion needs, so the expected paths don't depend on which
// volumes this machine has mounted.
class NamedVolumes : public platform::VolumeLookup {
  public:
    QString rootVolumeName() const override { return "Macintosh HD"; }
    // With no mount point for a name, the conversion falls back to a folder under /Volumes:
    // "Data:notes:a.md" becomes /Volumes/Data/notes/a.md.
    QString mountPointForVolumeName(const QString&) const override { return QString(); }
};

struct VolumesFixture : ::testing::Test {
    // The lookup is held outside the fixture and would outlive the test, so TearDown takes it out
    // again.
    void SetUp() override { platform::setVolumeLookup(std::make_shared<NamedVolumes>()); }
    void TearDown() override { platform::setVolumeLookup(nullptr); }
};

}  // namespace

using ColonPaths = VolumesFixture;

TEST_F(ColonPaths, ConvertWithTheBootVolumeName) {
    const struct {
        const char* text;
        // An empty path means the text isn't a colon path: "Data:" names nothing on the volume,
        // "notes" has no colon, and "Data:with/slash" mixes the two separators.
        const char* path;
    } cases[] = {
        {"Macintosh HD:Users:me:a.md", "/Users/me/a.md"},
        {"MACINTOSH hd:Users:me:a.md", "/Users/me/a.md"},
        {"Data:notes:a.md", "/Volumes/Data/notes/a.md"},
        {":notes:a.md", "/notes/a.md"},
        {"/already/posix.md", "/already/posix.md"},
        {"Data:", ""},
        {"notes", ""},
        {"Data:with/slash", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTPosixPathFromOpenDocumentsString(c.text), QString(c.path)) << c.text;
}

TEST_F(ColonPaths, ALinuxFileWithColonsInItsNameIsTakenAsItIs) {
    const QString dir = testsupport::scratchDir();
    const QString colons = testsupport::writeFile(dir + "/meeting:notes.md", "x");
    const QString target = testsupport::writeFile(dir + "/a.md", "x");
    AppController controller(std::make_shared<shelltest::RecordingDocuments>());
    // The name alone would also read as file notes.md on a volume "meeting"; the file that exists
    // as given wins.
    EXPECT_EQ(controller.vt_pathFromOpenDocumentsItem(colons, true), colons);
    // A path that does not exist as given, whose last component is a colon path that does.
    const QString volumePath = QString(":%1:a.md").arg(dir.mid(1).replace('/', ':'));
    // For a folder /tmp/s the item is /tmp/s/:tmp:s:a.md. The leading colon stands for the root,
    // so the last component converts to /tmp/s/a.md, which exists.
    EXPECT_EQ(controller.vt_pathFromOpenDocumentsItem(dir + "/" + volumePath, true), target);
    // Neither this path nor its colon reading exists, so the item comes back unchanged rather than
    // empty.
    EXPECT_EQ(controller.vt_pathFromOpenDocumentsItem(dir + "/x:y.md", true), dir + "/x:y.md");
}

TEST(OpenArguments, OnlyPathsFileURLsAndVantryURLsAreAccepted) {
    using Kind = VTOpenArgument::Kind;
    const struct {
        const char* argument;
        Kind kind;
        // Compared only for Kind::Path; the empty strings in the other rows are placeholders.
        const char* path;
    } cases[] = {
        {"/home/me/a.md", Kind::Path, "/home/me/a.md"},
        {"file:///home/me/a%20b.md", Kind::Path, "/home/me/a b.md"},
        {"file://localhost/home/me/a.md", Kind::Path, "/home/me/a.md"},
        {"x-vantry-3://open?file=/a.md", Kind::VantryURL, ""},
        {"X-Vantry://refresh", Kind::VantryURL, ""},
        {"vantry:///a.md", Kind::VantryURL, ""},
        {"file://otherhost/a.md", Kind::Refused, ""},
        {"http://example.invalid/", Kind::Refused, ""},
        {"javascript:alert(1)", Kind::Refused, ""},
        {"-platformpluginpath", Kind::Refused, ""},
        {"--exec=/bin/sh", Kind::Refused, ""},
        {"relative.md", Kind::Refused, ""},
        {"", Kind::Refused, ""},
    };
    for (const auto& c : cases) {
        const VTOpenArgument a = VTClassifyOpenArgument(c.argument);
        EXPECT_EQ(int(a.kind), int(c.kind)) << c.argument;
        if (c.kind == Kind::Path) {
            EXPECT_EQ(a.path, QString(c.path)) << c.argument;
        }
        // A refusal must carry a reason, since that text is what can be told to whoever sent the
        // argument.
        if (c.kind == Kind::Refused) {
            EXPECT_FALSE(a.reason.isEmpty()) << c.argument;
        }
    }
}

TEST(OpenArguments, CommandLinePathsAreMadeAbsolute) {
    // Only arguments that look like files are joined to the working directory and cleaned of "."
    // and "..". URLs and options go on unchanged, even ones the classifier refuses, so the refusal
    // is left to it. A colon path counts as a relative file name here;
    // vt_pathFromOpenDocumentsItem can still convert it, as it also tries the last component
    // alone.
    const struct {
        const char* argument;
        const char* sent;
    } cases[] = {
        {"notes.md", "/work/dir/notes.md"},
        {"../up.md", "/work/up.md"},
        {"./sub/../a.md", "/work/dir/a.md"},
        {"/abs.md", "/abs.md"},
        {"x-vantry://open?file=a.md", "x-vantry://open?file=a.md"},
        {"https://example.invalid/", "https://example.invalid/"},
        {"-x", "-x"},
        {"Data:notes:a.md", "/work/dir/Data:notes:a.md"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTAbsoluteCommandLineArgument(c.argument, "/work/dir"), QString(c.sent)) << c.argument;
}
