#pragma once
// What kind of source a document shows: set when the document is read (setKindFlags and the
// readers by kind), read through MarkdownDocument::kind(). Plain flags without a lock, as they
// have always been: reading sets them before a render reads them.
struct VTSourceKind {
    bool isHTML = false;
    bool isFolder = false;
    bool isScrivenerDocument = false;
    bool isVPDocument = false;  // a VoodooPad page
    bool isMEDocument = false;  // a MarsEdit post
    bool isiThoughtsDocument = false;
    bool isFerventMindDocument = false;
    bool isDOCXDocument = false;
    bool isEPUBDocument = false;  // a book, converted by the EPUB importer
    bool isBikeDocument = false;
    bool isQuickLookPreview = false;
    bool isBearNote = false;
    bool isDraftsNote = false;
    bool isOPMLDocument = false;
    bool isDuverDocument = false;
    // A MarsEdit post not yet read since it was opened.
    bool isMEDocumentFirstOpen = false;
    bool isSkimDocument = false;
    bool isRTFDocument = false;
    bool isMindNodeDocument = false;
    bool isHighlandDocument = false;
    bool isTextPack = false;
    bool isTextBundle = false;
    bool isFountainDocument = false;
    bool isPDFImportDocument = false;
    bool isPlayground = false;
};
