/*
 * Fills a script from a file or a text through one of two parsers, and hands it to the writer to
 * turn it back into text. The static creators make an empty script and run the matching load
 * method, so creating and reloading share one path. Saving encodes the whole document first and
 * then replaces the target file.
 */
#include "Screenplay/SPScript.h"

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPFileIO.h"
#include "Screenplay/ScreenplayParser.h"
#include "Screenplay/ScreenplayWriter.h"

std::shared_ptr<SPScript> SPScript::initWithFile(const std::string& path, SPParserChoice parser) {
    auto script = std::make_shared<SPScript>();
    script->loadFile(path, parser);
    return script;
}

std::shared_ptr<SPScript> SPScript::initWithString(sptext::View text, SPParserChoice parser) {
    auto script = std::make_shared<SPScript>();
    script->loadString(text, parser);
    return script;
}

void SPScript::loadFile(const std::string& path, SPParserChoice parser) {
    filename = spfile::lastPathComponent(path);
    // Any value other than kSPPatternParser falls through to the line parser below.
    if (parser == kSPPatternParser) {
        elements = ScreenplayParser::parseBodyOfFile(path);
        titlePage = ScreenplayParser::parseTitlePageOfFile(path);
        return;
    }
    // One parse yields both the elements and the title page, so they are moved out of the local
    // parser rather than parsed separately as above.
    FastScreenplayParser fast = FastScreenplayParser::fromFile(path);
    elements = std::move(fast.elements);
    titlePage = std::move(fast.titlePage);
}

void SPScript::loadString(sptext::View text, SPParserChoice parser) {
    // A script loaded from a file earlier would otherwise keep that file's name.
    filename.reset();
    if (parser == kSPPatternParser) {
        elements = ScreenplayParser::parseBodyOfString(text);
        titlePage = ScreenplayParser::parseTitlePageOfString(text);
        return;
    }
    FastScreenplayParser fast(text);
    elements = std::move(fast.elements);
    titlePage = std::move(fast.titlePage);
}

sptext::String SPScript::stringFromDocument() const {
    return ScreenplayWriter::documentFromScript(*this);
}

sptext::String SPScript::stringFromTitlePage() const {
    return ScreenplayWriter::titlePageFromScript(*this);
}

sptext::String SPScript::stringFromBody() const {
    return ScreenplayWriter::bodyFromScript(*this);
}

bool SPScript::writeToFile(const std::string& path) const {
    return spfile::writeFileAtomically(path, sptext::toUTF8(stringFromDocument()));
}

bool SPScript::writeToURL(const std::string& url) const {
    const std::optional<std::string> path = spfile::pathFromFileURL(url);
    // The test of path comes first, so a URL that gives no path returns false before the optional
    // is dereferenced.
    return path && writeToFile(*path);
}
