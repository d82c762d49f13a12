// Word import: conversion of generated packages whose main part is 1 and 4 MB (paragraphs of
// plain, bold and italic runs, footnote references, a table every 50 paragraphs), written with
// the zip writer. Bytes of the main part per second are reported.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <filesystem>
#include <unistd.h>

#include "app/document/TWZipCreator.h"
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"

namespace {

namespace fs = std::filesystem;

// Builds the main part in memory. Whole paragraphs are added until the target is reached, so the
// result runs over by at most one round and the closing tags. The number of notes that the
// references need goes out through footnotes, which must not be null.
QByteArray mainPart(qsizetype bytes, int* footnotes) {
    QByteArray body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
    int n = 0;
    while (body.size() < bytes) {
        const QByteArray i = QByteArray::number(n);
        // The first table comes just before paragraph 49, the next before paragraph 99. Its cells
        // are numbered row by row through row * 3 + cell, from 0 to 11.
        if (n % 50 == 49) {
            body += "<w:tbl>";
            for (int row = 0; row < 4; ++row) {
                body += "<w:tr>";
                for (int cell = 0; cell < 3; ++cell)
                    body += "<w:tc><w:p><w:r><w:t>cell " + QByteArray::number(row * 3 + cell) +
                            "</w:t></w:r></w:p></w:tc>";
                body += "</w:tr>";
            }
            body += "</w:tbl>";
        }
        body += "<w:p><w:r><w:t xml:space=\"preserve\">Paragraph " + i +
                " says lorem ipsum dolor sit amet, </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>"
                "consectetur</w:t></w:r><w:r><w:t xml:space=\"preserve\"> adipiscing </w:t></w:r>"
                "<w:r><w:rPr><w:i/></w:rPr><w:t>elit</w:t></w:r><w:r><w:t xml:space=\"preserve\">"
                ", sed do eiusmod tempor &amp; more.</w:t></w:r>";
        // Note ids start at 1: paragraph 0 points to note 1, paragraph 20 to note 2. The count set
        // after the loop, n / 20 + 1, is never below the highest id used; 41 paragraphs use ids 1
        // to 3 and give 3.
        if (n % 20 == 0) body += "<w:r><w:footnoteReference w:id=\"" + QByteArray::number(n / 20 + 1) + "\"/></w:r>";
        body += "</w:p>";
        ++n;
    }
    *footnotes = n / 20 + 1;
    return body + "</w:body></w:document>";
}

// Ids run from 1 to count without gaps, so each reference written by mainPart finds its note here.
QByteArray footnotePart(int count) {
    QByteArray part = "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
    for (int i = 1; i <= count; ++i)
        part += "<w:footnote w:id=\"" + QByteArray::number(i) + "\"><w:p><w:r><w:t>Note " +
                QByteArray::number(i) + "</w:t></w:r></w:p></w:footnote>";
    return part + "</w:footnotes>";
}

void BM_DOCXToMarkdown(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("docx-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    int footnotes = 0;
    // The argument is in MB: 1 shifted left by 20 is 1,048,576 bytes. This call also fills
    // footnotes, so it has to come before footnotePart.
    const QByteArray document = mainPart(qsizetype(state.range(0)) << 20, &footnotes);
    const QString path = QString::fromStdString((dir / "bench.docx").string());
    {
        // The inner block ends the zip object's life before the timed loop opens the package.
        auto zip = TWZipCreator::zipCreatorWithFile(path);
        zip->addData(document, QStringLiteral("word/document.xml"), true);
        zip->addData(footnotePart(footnotes), QStringLiteral("word/footnotes.xml"), true);
        zip->commitToFile();
    }
    for (auto _ : state) {
        // A new converter for each pass keeps its members from carrying over, and its construction
        // is part of the measured time.
        DOCXToMarkdownConverter converter;
        auto result = converter.convertDocxAtPath(path);
        benchmark::DoNotOptimize(result);
    }
    // The rate counts the uncompressed main part only, not the size of the zip or the footnotes
    // part.
    state.SetBytesProcessed(int64_t(state.iterations()) * document.size());
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_DOCXToMarkdown)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
