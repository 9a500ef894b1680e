/*
 * Turns the bytes of an XML file into display text and a two-column item model. LoadFile reads the
 * file and hands its bytes to Load, which decodes the text, asks OutsideXmlRefusal about the bytes
 * and only then walks the tokens into the tree. The text is decoded first, so it is there even
 * when parsing is refused or fails. Ok looks only at m_errorText, so a failing path must set it.
 */
#include "XmlDocument.h"

#include "core/OutsideXml.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace norvika::pages {

namespace {

// The text of the file in the encoding it declares (a byte-order mark first); UTF-8 otherwise.
QString decodedText(const QByteArray& bytes)
{
    QXmlStreamReader probe(bytes);
    probe.readNext();
    QString encoding = probe.documentEncoding().toString();
    // A byte-order mark beats the declaration: a file that declares ISO-8859-1 but starts with the
    // UTF-8 mark is decoded as UTF-8.
    if (const auto bom = QStringConverter::encodingForData(bytes))
        encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*bom));
    if (encoding.isEmpty())
        encoding = QStringLiteral("UTF-8");
    QStringDecoder decoder(encoding.toLatin1().constData());
    if (!decoder.isValid()) {
        // Windows-1252 and ISO-8859-1 agree on the letters of Swedish texts.
        decoder = QStringDecoder(QStringDecoder::Latin1);
    }
    return decoder.decode(bytes);
}

} // namespace

TXmlDocument::TXmlDocument()
{
    // The labels also give the model its two columns. Clearing removes rows only, so column 0
    // exists for a view's header even when the tree is empty.
    m_tree.setHorizontalHeaderLabels({QStringLiteral("Element"), QStringLiteral("Värde")});
}

bool TXmlDocument::Load(const QByteArray& bytes, const QString& name)
{
    m_tree.removeRows(0, m_tree.rowCount());
    m_text = decodedText(bytes);
    m_errorLine = 0;
    m_errorText.clear();
    // A file that could blow up on reading is shown as its text only, with the reason.
    m_errorText = platform::OutsideXmlRefusal(bytes, name);
    if (!m_errorText.isEmpty())
        return false;

    QXmlStreamReader reader(bytes);
    // The open elements, innermost last. The invisible root stays at the bottom; the size checks
    // at EndElement keep it there.
    QList<QStandardItem*> parents{m_tree.invisibleRootItem()};
    QStandardItem* current = nullptr;
    const auto appendText = [&](const QString& text) {
        if (!current || text.trimmed().isEmpty())
            return;
        const int row = current->row();
        // The value cell is in the element's own row, so it is reached through the parent;
        // parent() is null for a top-level item, hence the root.
        QStandardItem* parent = current->parent() ? current->parent() : m_tree.invisibleRootItem();
        QStandardItem* value = parent->child(row, 1);
        if (!value) {
            value = new QStandardItem;
            parent->setChild(row, 1, value);
        }
        // Text around a child element is joined without a space: "one" before it and "two" after
        // it give "onetwo".
        value->setText(value->text() + text.trimmed());
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto* item = new QStandardItem(reader.qualifiedName().toString());
            item->setEditable(false);
            parents.last()->appendRow({item, new QStandardItem});
            for (const QXmlStreamAttribute& a : reader.attributes())
                item->appendRow({new QStandardItem(QLatin1Char('@') + a.qualifiedName().toString()),
                                 new QStandardItem(a.value().toString())});
            parents.append(item);
            current = item;
            break;
        }
        case QXmlStreamReader::EndElement:
            if (parents.size() > 1)
                parents.removeLast();
            // Text after a closed child belongs to the element around it; after the outermost
            // element there is none and appendText drops it.
            current = parents.size() > 1 ? parents.last() : nullptr;
            break;
        case QXmlStreamReader::Characters:
            appendText(reader.text().toString());
            break;
        case QXmlStreamReader::EntityReference:
            // Not resolved: the reference stands as written.
            appendText(QLatin1Char('&') + reader.name().toString() + QLatin1Char(';'));
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        m_errorLine = reader.lineNumber();
        m_errorText = reader.errorString();
        return false;
    }
    return true;
}

bool TXmlDocument::LoadFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_tree.removeRows(0, m_tree.rowCount());
        m_text.clear();
        m_errorLine = 0;
        // One arg call fills both places, so a "%2" within the file name is not taken for a
        // placeholder.
        m_errorText = QStringLiteral("Filen %1 kunde inte läsas: %2").arg(fileName, file.errorString());
        return false;
    }
    return Load(file.readAll(), QStringLiteral("Filen %1").arg(fileName));
}

} // namespace norvika::pages
