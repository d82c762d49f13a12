#pragma once
// A screenplay: its title-page entries and its elements in reading order.
#include <memory>
#include <optional>
#include <string>

#include "Screenplay/SPElement.h"

// Which parser loads a script: 1 the pattern parser, 0 and every other value the line parser.
using SPParserChoice = int;
inline constexpr SPParserChoice kSPLineParser = 0;
inline constexpr SPParserChoice kSPPatternParser = 1;

class SPScript {
  public:
    // Last path component of the file it was loaded from; nothing when loaded from text.
    std::optional<std::string> filename;
    SPElementList elements;
    SPTitlePage titlePage;
    // The writer leaves scene numbers out.
    bool suppressSceneNumbers = false;

    SPScript() = default;
    static std::shared_ptr<SPScript> initWithFile(const std::string& path,
                                                  SPParserChoice parser = kSPLineParser);
    static std::shared_ptr<SPScript> initWithString(sptext::View text,
                                                    SPParserChoice parser = kSPLineParser);

    // Replace the contents. A file that cannot be read as UTF-8 gives an empty script.
    void loadFile(const std::string& path, SPParserChoice parser = kSPLineParser);
    void loadString(sptext::View text, SPParserChoice parser = kSPLineParser);

    sptext::String stringFromDocument() const;
    sptext::String stringFromTitlePage() const;
    sptext::String stringFromBody() const;
    sptext::String description() const { return stringFromDocument(); }

    // The document as UTF-8, replacing the target atomically; false on any failure, the
    // target then left as it was.
    bool writeToFile(const std::string& path) const;
    // The same for a "file:" URL; false for any other URL.
    bool writeToURL(const std::string& url) const;
};
