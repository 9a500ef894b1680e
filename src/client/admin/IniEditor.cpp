/*
 * Rewrites INI text as raw bytes so that one key gets a new value. SetIniKey only works on text:
 * it cuts the content into lines, looks for the section and then the key, and replaces, inserts or
 * appends a line. WriteIniKey adds the file access, treating a missing file as empty content and
 * saving through QSaveFile, which puts the new file in place only at commit.
 */
#include "IniEditor.h"

#include "vbFunc.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>

namespace norvika::admin {

namespace {

bool sameName(QByteArray a, QByteArray b)
{
    return a.trimmed().toLower() == b.trimmed().toLower();
}

// The section a line opens, or null when it opens none.
QByteArray sectionOf(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
        return t.mid(1, t.size() - 2);
    return QByteArray();
}

} // namespace

QByteArray SetIniKey(const QByteArray& content, const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    // An added line follows the file's style: CRLF when any CRLF occurs or there is no line break
    // at all, LF when only bare LF is found.
    const QByteArray eol = content.contains("\r\n") || !content.contains('\n') ? QByteArray("\r\n") : QByteArray("\n");
    // The lines with their own ends, so that joining them gives the content back.
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        end = end < 0 ? content.size() : end + 1;
        lines.append(content.mid(start, end - start));
        start = end;
    }
    auto body = [](const QByteArray& line) {
        QByteArray b = line;
        while (b.endsWith('\n') || b.endsWith('\r'))
            b.chop(1);
        return b;
    };
    int sectionLine = -1;
    int lastInSection = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray text = body(lines[i]);
        const QByteArray opened = sectionOf(text);
        if (!opened.isNull()) {
            // The next header ends the search, so a second section of the same name further down
            // is left alone.
            if (sectionLine >= 0)
                break;
            if (sameName(opened, section)) {
                sectionLine = i;
                lastInSection = i;
            }
            continue;
        }
        if (sectionLine < 0)
            continue;
        // Blank lines do not move the mark, so an added key lands before the gap that separates
        // two sections.
        if (!text.trimmed().isEmpty())
            lastInSection = i;
        const qsizetype eq = text.indexOf('=');
        const QByteArray t = text.trimmed();
        if (eq < 0 || t.startsWith(';') || t.startsWith('#'))
            continue;
        if (sameName(text.left(eq), key)) {
            // What follows the text is the line's own end, empty for an unterminated last line,
            // and it goes back unchanged.
            const QByteArray ending = lines[i].mid(text.size());
            lines[i] = text.left(eq) + '=' + value + ending;
            return lines.join();
        }
    }
    if (sectionLine < 0) {
        QByteArray out = content;
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += eol;
        return out + '[' + section + ']' + eol + key + '=' + value + eol;
    }
    QByteArray& after = lines[lastInSection];
    // Without this, a key added after an unterminated last line would run on in that same line.
    if (!after.endsWith('\n'))
        after += eol;
    lines.insert(lastInSection + 1, key + '=' + value + eol);
    return lines.join();
}

void WriteIniKey(const QString& path, const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    QByteArray content;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw shared::EmyException(QStringLiteral("Kan inte läsa %1.").arg(QDir::toNativeSeparators(path)));
        content = in.readAll();
        in.close();
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(SetIniKey(content, section, key, value)) < 0 || !out.commit())
        throw shared::EmyException(QStringLiteral("Kan inte skriva %1.").arg(QDir::toNativeSeparators(path)));
}

} // namespace norvika::admin
