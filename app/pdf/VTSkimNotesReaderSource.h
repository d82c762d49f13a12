#pragma once
// The PDF import's Skim-notes source backed by VTSkimNotes.
#include <memory>

class VTSkimNotesSource;

std::shared_ptr<VTSkimNotesSource> VTMakeSkimNotesReaderSource();
// Makes it the source the PDF import and the Skim preview use.
void VTInstallSkimNotesReader();
