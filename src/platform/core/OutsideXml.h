#pragma once

// XML from outside the program (interpretation files, transformation files, company lists,
// files of other programs) is read only when it cannot blow up on reading: a document type
// declaration that declares entities is refused, since a file of a few megabytes can expand
// to gigabytes through nested or repeated references, and so is a document nested deeper than
// any real file of ours, which a recursive reader would follow until its stack ran out.

#include <QByteArray>
#include <QString>

namespace platform {

// Deeper than any file the programs read or write.
constexpr int kMaxXmlDepth = 256;

// Empty when the document may be read; otherwise why not, in Swedish, naming it by name (a file
// name, or a description such as "Företagslistan companies.xml"). A document that is not
// well-formed is left to the reader that reads it, which tells what is wrong.
QString OutsideXmlRefusal(const QByteArray& bytes, const QString& name);
// The same for a document already decoded to text.
QString OutsideXmlRefusal(const QString& text, const QString& name);

} // namespace platform
