#pragma once

// Changes one key of an INI file that another program owns, and nothing else: every other byte
// of the file stays as it was (comments, order, spacing, line ends, character set). Section and
// key are matched without regard to case; a missing key is added at the end of its section, a
// missing section at the end of the file (a missing file is created). The file is written whole
// or not at all.

#include <QByteArray>
#include <QString>

namespace norvika::admin {

// The file's new content: content with key of section set to value.
QByteArray SetIniKey(const QByteArray& content, const QByteArray& section, const QByteArray& key, const QByteArray& value);

// Writes SetIniKey's result to path; EmyException with a Swedish text when it cannot be written.
void WriteIniKey(const QString& path, const QByteArray& section, const QByteArray& key, const QByteArray& value);

} // namespace norvika::admin
