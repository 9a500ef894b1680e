#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace platform {

// The per-user store that stands in for the registry key \Software\Vebro\Norvika, shared by the
// three programs. Sections are groups: "config", "forms/<form>", "grids", "cxViews/<form>/<view>", ...
// A new object each call: QSettings is cheap and not meant to be shared across threads.
std::unique_ptr<QSettings> registry();

// The installation's norvika.ini (sections server, system, proxy, log, import, erpadmin, erpcompact),
// from configDirectory(). Read-only in practice; a missing file reads as empty.
std::unique_ptr<QSettings> installationIni();

// What is wrong with norvika.ini, if anything: it exists but cannot be read (its settings then
// all keep their defaults), or it holds lines that are no INI (those are skipped). A missing file
// is no problem: every setting has its default.
enum class IniProblem { None, Unreadable, Malformed };
IniProblem installationIniProblem();
// The Swedish text of the problem, naming the file; empty for None.
QString installationIniProblemText(IniProblem problem);

// Reads an integer setting, falling back to the default for a missing or non-numeric value
// (a hand-edited INI file must never turn a port or a time-out into 0).
int readInt(const QSettings& settings, const QString& key, int defaultValue);

// `system/maxfilemb` of norvika.ini: the largest file, in megabytes, that the program downloads
// (HTTP, FTP) or unpacks from a zip file; 512 when missing or not a positive number. A broken or
// hostile server or archive then cannot fill the memory or the disk.
qint64 maxFileBytes();

} // namespace platform
