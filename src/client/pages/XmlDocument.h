#pragma once

// An XML file from outside, read for showing only: a tree of its elements and attributes and
// its text. Nothing is fetched and no external entity is resolved (an entity the file declares
// outside itself stays a reference in the tree); a file that does not parse keeps its text and
// tells the line of the error.

#include <QByteArray>
#include <QStandardItemModel>
#include <QString>

namespace norvika::pages {

class TXmlDocument {
public:
    TXmlDocument();

    // Reads the bytes; false when they do not parse (Text, ErrorLine and ErrorText are set, the
    // tree holds what was read before the error). A document that could blow up on reading
    // (entity declarations, nesting without end) is not read: Text and ErrorText only, which
    // names it by name.
    bool Load(const QByteArray& bytes, const QString& name = QStringLiteral("Filen"));
    // Reads the file; false also when it cannot be read (ErrorText tells why, ErrorLine 0).
    bool LoadFile(const QString& fileName);

    // Column 0 the element or attribute name ("@name" for attributes), column 1 the value or
    // text.
    QStandardItemModel& Tree() { return m_tree; }
    const QString& Text() const { return m_text; }
    bool Ok() const { return m_errorText.isEmpty(); }
    qint64 ErrorLine() const { return m_errorLine; }
    const QString& ErrorText() const { return m_errorText; }

private:
    QStandardItemModel m_tree;
    QString m_text;
    qint64 m_errorLine = 0;
    QString m_errorText;
};

} // namespace norvika::pages
