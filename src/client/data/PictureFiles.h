#pragma once

// The picture-file work that both the data module's file import and the scan window do: reading
// the images of a file, making several images one PDF, encoding, and setting up a PDF document
// for rendering as the company wants it.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace shared {
class TvbPdf;
}

namespace norvika::data {

class TvbnData;

// The signed-in user's render resolution (at least 200 dots per inch) and the company's choice of
// the external renderer (`config`/`pdfrender`).
void SetUpRendering(TvbnData& data, shared::TvbPdf& pdf);

// Every image of a file's bytes: one for most formats, one per page of a multi-page TIFF or
// GIF. Empty when nothing can be read; error then says why, format names what was recognised.
QList<QImage> ReadImageFrames(const QByteArray& contents, QByteArray* format = nullptr, QString* error = nullptr);

// True for a JPEG file that ends before its picture does (a copy or a download cut off): the
// reader still gives an image, whose missing lower part is grey. Other files are never
// "incomplete" here.
bool IsIncompleteJpeg(const QByteArray& contents);

// The question asked before such a picture is imported all the same, naming the file.
QString IncompleteImageQuestion(const QString& fileName);

// Several images as one PDF, one page per image at its own size and resolution.
QByteArray ImagesToPdf(const QList<QImage>& images);

// Throws an expected failure when the image cannot be written in that format.
QByteArray EncodeImage(const QImage& image, const char* format);

} // namespace norvika::data
