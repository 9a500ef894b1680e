#pragma once

// The text of a PDF as poppler reads it, for the report tests.

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <poppler-qt6.h>

#include <memory>

namespace reporttest {

inline QString pdfText(std::unique_ptr<Poppler::Document> doc)
{
    if (!doc)
        return QString();
    QStringList pages;
    for (int i = 0; i < doc->numPages(); ++i)
        pages << doc->page(i)->text(QRectF());
    // Thousand groups come back as plain spaces whatever space the locale writes.
    return pages.join(u'\n').replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' ');
}

inline QString pdfText(const QString& fileName)
{
    return pdfText(Poppler::Document::load(fileName));
}

inline QString pdfTextOfData(const QByteArray& bytes)
{
    return pdfText(Poppler::Document::loadFromData(bytes));
}

} // namespace reporttest
