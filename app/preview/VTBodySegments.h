#pragma once
// The preview body cut into pieces that an HTML parser reads the same way alone as inside the
// whole: each piece starts at a top-level tag or comment, every element it opens is closed in it
// by its own end tag, and nothing in it makes the parser close, move or drop a node on its own
// (a block inside a paragraph, text inside a table, a stray end tag...). A save that changes one
// paragraph of a large page then sends, parses and lays out only the pieces that changed.
//
// The scan is conservative: whatever it cannot vouch for makes the whole body unsafe, and the
// page is then updated from the whole body as before.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>
#include <vector>

struct VTBodySegments {
    bool safe = false;
    std::vector<qsizetype> starts;  // piece i runs from starts[i] to starts[i + 1] (the last to the end)
    std::vector<int> nodes;         // the top-level nodes each piece parses into

    qsizetype count() const { return qsizetype(starts.size()); }
    qsizetype totalNodes() const;
};

VTBodySegments VTSegmentBody(QStringView html);
// The pieces of a body's start, up to the first piece that starts at `from` or after (its start
// in `end`; -1, and the whole body's pieces, when there is none).
VTBodySegments VTSegmentBodyUpTo(QStringView html, qsizetype from, qsizetype& end);

// The same as VTSegmentBody(newBody), from the segments of the body before an edit: only the
// text from the first changed piece to the first unchanged piece after the change is scanned
// again (a save that changes one paragraph of a large page scans that paragraph).
VTBodySegments VTSegmentEditedBody(QStringView oldBody, const VTBodySegments& oldSegments,
                                   QStringView newBody);

// The change from one segmented body to the next: the old top-level nodes [from, from + remove)
// give way to the nodes that the new body's text [textStart, textStart + textLength) parses
// into (add of them). total is the old body's node count.
// Inside that run, the pieces that changed may lie far apart (a definition used all over, notes
// numbered anew): ranges holds the runs of changed pieces between equal ones, in order, each
// with its old nodes [from, from + remove), its new nodes (add) and its text in the new body;
// the equal pieces between them stay. One range when the changed pieces lie together.
struct VTBodyPatchRange {
    qsizetype from = 0;
    qsizetype remove = 0;
    qsizetype add = 0;
    qsizetype textStart = 0;
    qsizetype textLength = 0;
};
// A change inside a top-level node the page keeps: the node found by steps (from the old
// top-level node: its child count, the index of the child taken, that child's count, ...;
// an element's steps end with its own child count, a text's with its index) gets new text
// (value, as the node's data, or as markup to parse), new attribute values (values: name,
// value, ...), a new start tag (value, the element's markup without children: its attributes
// as that tag gives them), or new children in place of [first, first + remove) (value, the
// markup of the add nodes).
struct VTBodyNodeEdit {
    enum Kind { Text, Attributes, TextMarkup, TagMarkup, Children };
    Kind kind = Text;
    qsizetype top = 0;
    std::vector<qsizetype> steps;
    QString value;
    QStringList values;
    qsizetype first = 0, remove = 0, add = 0;
    qsizetype cost() const;  // about what it adds to the update
    // What the edit was made from, for the builder's own passes (views of the old body, empty
    // in a patch handed out): the old top-level node, the old node's start tag or text, and
    // for a text the start tag of the element whose only child it is.
    QStringView oldTop, oldNode, onlyChildOf;
    // Made from the text alone, for a note number that changed from numberWas to numberNow
    // (no steps): only the renumbering may take it.
    bool byNumber = false;
    qsizetype numberWas = 0, numberNow = 0;
    // Or, made for a whole node (oldNode) from its text, the numbers of it that changed (their
    // places in the builder's reading of its numbers, and their new values), and what their
    // edits one by one would cost.
    std::vector<std::pair<qsizetype, qsizetype>> numbers;
    qsizetype numbersCost = 0;
    // Or, made for a whole node every number of which moved by the same step (the renumbering
    // the page makes itself, which takes such a node whole): that step, and no list of numbers.
    qsizetype numbersShift = 0;
    // Made from the text alone, for attribute values changed alike in many nodes (no steps):
    // only the shared value changes may take it.
    bool byValue = false;
};

// Notes numbered anew from some note on, as one change instead of an edit per note: in the old
// top-level nodes tops (in order), every note number from `from` on, in a note reference
// (<a class="footnote">: its href "#fn:N", id "fnref:N" and text "N"), a note (<li id="fn:N">)
// and a back-link (<a class="reversefootnote" href="#fnref:N">), becomes N + by. spots is how
// many values and texts that changes, all told, and check the sum of their numbers each times
// its place in that order (a reference's href, id, text; modulo 1000000007): the page checks
// both before changing anything. None when spots is 0.
struct VTBodyRenumber {
    qsizetype from = 0;
    qsizetype by = 0;
    qsizetype spots = 0;
    qsizetype check = 0;
    std::vector<qsizetype> tops;
};

// One attribute value changed alike in many nodes (a link definition used all over): in the old
// top-level nodes tops (in order), every element whose attribute name has the value from gets
// the value to. count is how many such elements they hold, which the page checks first.
struct VTBodyValueChange {
    QString name, from, to;
    qsizetype count = 0;
    std::vector<qsizetype> tops;
};

struct VTBodyPatch {
    bool valid = false;
    qsizetype from = 0;
    qsizetype remove = 0;
    qsizetype add = 0;
    qsizetype total = 0;
    qsizetype textStart = 0;
    qsizetype textLength = 0;
    std::vector<VTBodyPatchRange> ranges;
    // When set (VTBodyPatchWithEdits), the changed pieces whose nodes keep their shape go as
    // edits of the old nodes instead, and ranges holds only the rest (maybe none).
    bool edited = false;
    std::vector<VTBodyNodeEdit> edits;
    // With edits: the notes numbered anew, done before the edits (which then leave those
    // numbers alone).
    VTBodyRenumber renumber;
    // With edits: values changed alike, done before the edits as well.
    std::vector<VTBodyValueChange> values;
};

VTBodyPatch VTBodyPatchBetween(QStringView oldBody, const VTBodySegments& oldSegments,
                               QStringView newBody, const VTBodySegments& newSegments);

// Drops the piece trees the patch keeps for the next save (the last window went).
void VTForgetKeptPieceTrees();

// Whether the nodes the patch reads from a large piece's text, made from those of the piece it
// was (as a save does), are those read from its text alone (for the tests).
bool VTPieceReadFromOldAsAfresh(QStringView oldPiece, QStringView newPiece);

// How many of the note numbers' places kept from a save for the next were used, and how many
// differed from those read from the text, since asked last; check: whether they are compared
// from now on (for the tests).
struct VTKeptNotePlacesCheck {
    qsizetype used = 0, differing = 0;
};
VTKeptNotePlacesCheck VTCheckKeptNotePlaces(bool check);

// The patch with the changed pieces that keep the shape of their old nodes (the same elements,
// other text or attribute values, a few children put in or taken out: notes numbered anew, a
// link's target changed) made into edits of those nodes: the update then carries and the page
// lays out only what changed inside them. Many notes numbered anew go as one renumbering, a
// value changed alike in many nodes as one change. Pieces that differ in note numbers or in
// such values alone are matched from their text; with fromText false, every piece from its
// nodes (the same patch, made the long way).
VTBodyPatch VTBodyPatchWithEdits(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                                 const VTBodySegments& newSegments, const VTBodyPatch& patch,
                                 bool fromText = true);

// VTBodyPatchWithEdits(..., true) with large pieces that differ in more than note numbers
// matched on their trees, not on the nodes read from their text: the same patch, the long way.
VTBodyPatch VTBodyPatchWithEditsOnTrees(QStringView oldBody, const VTBodySegments& oldSegments, QStringView newBody,
                                        const VTBodySegments& newSegments, const VTBodyPatch& patch);

// What the page's update call takes for a patch made on the page's content of generation
// onGeneration: the markup of its ranges' new nodes, joined, and the patch argument.
QString VTBodyPatchText(QStringView newBody, const VTBodyPatch& patch);
QString VTBodyPatchArgument(const VTBodyPatch& patch, quint64 onGeneration);

// How much two bodies share at their start and, after that, at their end: what both functions
// above compare first, found once for both when an update needs both.
struct VTBodyCommonEnds {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};
VTBodyCommonEnds VTCommonEndsOfBodies(QStringView oldBody, QStringView newBody);
VTBodySegments VTSegmentEditedBody(QStringView oldBody, const VTBodySegments& oldSegments,
                                   QStringView newBody, const VTBodyCommonEnds& common);
// oldFingerprints, when given: VTPieceFingerprints(oldBody, oldSegments), made ahead (the pieces
// a patch compares are told apart by them first).
VTBodyPatch VTBodyPatchBetween(QStringView oldBody, const VTBodySegments& oldSegments,
                               QStringView newBody, const VTBodySegments& newSegments,
                               const VTBodyCommonEnds& common,
                               const std::vector<std::size_t>* oldFingerprints = nullptr);
std::vector<std::size_t> VTPieceFingerprints(QStringView body, const VTBodySegments& segments);

// The text inside the first <div id="wrapper"> of a preview page, as the page's parser reads it
// (up to the </div> after the wrapper's end marker); empty when the page has no such wrapper.
QStringView VTWrapperContentOfPage(QStringView page);

// Whether the text starts with the processor's notes list, a <div> whose one attribute is
// class="footnotes" (names in any case, the value quoted or not), which starts a run of its own
// in the page script's grouping: a save in the text before it moves it as one box.
bool VTStartsNotesList(QStringView s);

// The page script's grouping of a large wrapper's top-level nodes into runs (groups.js): from
// kVTGroupFromNodes nodes, a piece that is an element starts a run once the run has
// kVTGroupNodes nodes and the piece is a heading or a rule, once it has kVTGroupMostNodes, and
// at the notes list.
inline constexpr qsizetype kVTGroupFromNodes = 3000, kVTGroupNodes = 120, kVTGroupMostNodes = 480;
bool VTPieceStartsGroup(QStringView piece, qsizetype nodesBefore);

// The page with the body (the stretch [bodyStart, bodyStart + bodyLength) of it, cut into
// segments) held in <vt-group> runs as the page script keeps a large wrapper (those after the
// first two marked "vt-later": laid out once the page has loaded), and the runs' style in the
// head; empty when the page keeps its body as it is (small, unsafe, a style that
// picks the wrapper's own children, no head).
QString VTPageWithBlockGroups(const QString& page, qsizetype bodyStart, qsizetype bodyLength,
                              const VTBodySegments& segments);
