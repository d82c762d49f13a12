#pragma once
// Which view of its file one document is (see VTDocumentViewCoordinator). The identity keys the
// view's stored state: a default view's is a random UUID made on first read (its state is the
// file's own); an alternate view's is "view-<ordinal>". A component of the document (made on
// first use); its fields are under the document's lock, as they were on the document. Its
// code is in MarkdownDocumentAlternateViews.cpp.
#include <QString>
#include <QtGlobal>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class QObject;

class VTDocumentViews : public VTDocumentComponent {
  public:
    explicit VTDocumentViews(MarkdownDocument& document);
    ~VTDocumentViews() override;
    static VTDocumentViews& of(const MarkdownDocument& document);

    QString viewInstanceID() const;
    void setViewInstanceID(const QString& identity);
    bool isAlternateView() const;
    void setIsAlternateView(bool alternate);
    quint64 viewOrdinal() const;  // 1 for the default view
    void setViewOrdinal(quint64 ordinal);
    bool canOpenAlternateView();
    // Menu action: asks the document controller for another view of this file.
    void openAlternateView(QObject* sender = nullptr);
    // Gives a document being opened as an alternate view its identity before its state is read.
    void vt_applyPendingAlternateViewIdentityIfNeeded();

  private:
    MarkdownDocument& m_document;
    mutable QString m_viewInstanceID;
    bool m_isAlternateView = false;
    quint64 m_viewOrdinal = 1;
};
