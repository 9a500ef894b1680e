// Members of TvbnData still being built; each throws until its real body lands.
#include "vbnDataM.h"
#include "vbDefault.h"
#include "vbFunc.h"

namespace norvika::data {

namespace {
// Being noreturn, this lets stubs with a return type end without a return statement. The name
// passed in begins the message, as in "GetYearId: inte byggd än", and must be Latin-1 text.
[[noreturn]] void notBuilt(const char* what)
{
    throw shared::EmyException(QStringLiteral("%1: inte byggd än").arg(QString::fromLatin1(what)));
}
} // namespace

// Starts as null, and the constructor below does not set it, so it has to be assigned before
// anything is reached through it.
TvbnData* vbnData = nullptr;

TvbnData::TvbnData(QObject* owner) : QObject(owner), dspcNorvika(sqlcDataSnap) {}
TvbnData::~TvbnData() = default;
class TvbnData::DirectLookup {};
// Answers with an empty list and does not throw, so a loop over the datasets simply does nothing.
QList<db::ClientDataSet*> TvbnData::ClientDataSets() const { return {}; }
bool TvbnData::LoginNAS(const QString&) { notBuilt("LoginNAS"); }
void TvbnData::ServerLogin() { notBuilt("ServerLogin"); }
bool TvbnData::CheckUserLogin(const QString&) { notBuilt("CheckUserLogin"); }
QString TvbnData::GetNASProperty(const QString&) { notBuilt("GetNASProperty"); }
QString TvbnData::GetFirebirdVersion() { notBuilt("GetFirebirdVersion"); }
void TvbnData::Commit() { notBuilt("Commit"); }
// Throws like the others, so a catch block that calls it loses the original error to this one.
void TvbnData::Rollback() { notBuilt("Rollback"); }
void TvbnData::LogOut() { notBuilt("LogOut"); }
void TvbnData::Reconnect() { notBuilt("Reconnect"); }
void TvbnData::ChangeCompany(const QString&) { notBuilt("ChangeCompany"); }
bool TvbnData::CheckSysDba() { notBuilt("CheckSysDba"); }
void TvbnData::ChangeUser(const QString&, const QString&, const QString&) { notBuilt("ChangeUser"); }
void TvbnData::SetNastimer(bool) { notBuilt("SetNastimer"); }
void TvbnData::CloseAllClientDataSets() { notBuilt("CloseAllClientDataSets"); }
QString TvbnData::GetDatabaseHost(const TUserInformation&) { notBuilt("GetDatabaseHost"); }
QString TvbnData::GetDatabasePath(const TUserInformation&) { notBuilt("GetDatabasePath"); }
int TvbnData::ParseServerBuild(const QString&) { notBuilt("ParseServerBuild"); }
void TvbnData::ErpSystemCreate(TErpType) { notBuilt("ErpSystemCreate"); }
void TvbnData::FreeErpSystem() { notBuilt("FreeErpSystem"); }
void TvbnData::SetErpSystem(erp::TErpSys*, TErpType) { notBuilt("SetErpSystem"); }
void TvbnData::SetCache(TLookupCache*) { notBuilt("SetCache"); }
TLookupCache& TvbnData::Cache() { notBuilt("Cache"); }
int TvbnData::GetNextNumber(const QString&) { notBuilt("GetNextNumber"); }
TPictureStatus TvbnData::GetNyStatus(db::ClientDataSet&) { notBuilt("GetNyStatus"); }
bool TvbnData::IsFakturaChanged(int, const QDateTime&) { notBuilt("IsFakturaChanged"); }
// The exception comes before Benamning is written, so the caller's variable keeps its old value.
bool TvbnData::CheckKonto(const QDateTime&, const QString&, QString&) { notBuilt("CheckKonto"); }
QString TvbnData::GetYearId(const QDateTime&) { notBuilt("GetYearId"); }
bool TvbnData::SetLevNr(db::ClientDataSet&, db::Field&, db::Field&) { notBuilt("SetLevNr"); }
// The four overloads report the same name, so the message does not tell which of them was called.
bool TvbnData::CheckUsers(const QString&) { notBuilt("CheckUsers"); }
bool TvbnData::CheckUsers(const QString&, bool) { notBuilt("CheckUsers"); }
bool TvbnData::CheckUsers(const QString&, double) { notBuilt("CheckUsers"); }
bool TvbnData::CheckUsers(const QString&, double, bool) { notBuilt("CheckUsers"); }
void TvbnData::OpenAntal() { notBuilt("OpenAntal"); }
int TvbnData::GetAntal(const QString&) { notBuilt("GetAntal"); }
void TvbnData::OpenValuta() { notBuilt("OpenValuta"); }
// Accept is not set before the exception, so a caller that catches it must not rely on a decision
// about the row.
void TvbnData::UsersFilterRecord(db::ClientDataSet&, bool&) { notBuilt("UsersFilterRecord"); }
void TvbnData::DataSetToJSONArray(db::ClientDataSet&, QJsonArray&) { notBuilt("DataSetToJSONArray"); }
void TvbnData::GridTitleButtonClick(db::ClientDataSet&, const QString&) { notBuilt("GridTitleButtonClick"); }
TvbnData::TTitleSort TvbnData::SetGridTitleImage(const db::ClientDataSet&, const QString&) { notBuilt("SetGridTitleImage"); }
// This and the next three stubs do not throw but give neutral answers: the caller's default, an
// empty array or false. Callers can run on them as if nothing had been found.
int TvbnData::GetUserDefaultInt(const QString&, const QString&, int d) { return d; }
QString TvbnData::GetCompanyDefaultText(const QString&, const QString&, const QString& d) { return d; }
QByteArray TvbnData::GetPicturePdf(qint64) { return {}; }
bool TvbnData::FindObjekt(const QDate&, int, const QString&) { return false; }
// A function placed in Clock replaces the system time, which makes time-dependent code repeatable.
// Without one the result is the current local time, not UTC.
QDateTime TvbnData::Now() const { return Clock ? Clock() : QDateTime::currentDateTime(); }
// The setup steps are empty and do not throw, so a caller continues, but with datasets that have
// received no names, providers, fields or rules from here.
void TvbnData::setUpDataSets() {}
void TvbnData::setUpRules() {}
// Does nothing and reports nothing, so returning from it does not mean that a connection has been
// closed.
void TvbnData::closeConnectionQuietly() {}

// The object can be created and owned as usual; it is the calls on it that throw.
TvbDefault::TvbDefault(QObject* AOwner) : QObject(AOwner) {}
// Throws and does not return false, so an unfinished lookup cannot be mistaken for a setting that
// does not exist.
bool TvbDefault::FindDefault(const QString&, const QString&, const QString&) { notBuilt("FindDefault"); }
QString TvbDefault::GetDefault(const QString&, const QString&, const QString&, const QString&) { notBuilt("GetDefault"); }
// The default passed in is not returned here, unlike in the TvbnData stubs for settings above; the
// caller gets an exception.
QString TvbDefault::GetDefaultText(const QString&, const QString&, const QString&, const QString&) { notBuilt("GetDefaultText"); }
// The byte array is left as the caller passed it, because the exception comes before any output.
QString TvbDefault::GetDefaultBinary(const QString&, const QString&, const QString&, const QString&, QByteArray&) { notBuilt("GetDefaultBinary"); }
// Saving and deleting fail loudly, so a caller cannot go on believing that a setting was stored or
// removed.
void TvbDefault::SaveDefault(const QString&, const QString&, const QString&, const QString&) { notBuilt("SaveDefault"); }
void TvbDefault::SaveDefaultText(const QString&, const QString&, const QString&, const QString&) { notBuilt("SaveDefaultText"); }
void TvbDefault::SaveDefaultBinary(const QString&, const QString&, const QString&, const QString&, const QString&, const QByteArray&) { notBuilt("SaveDefaultBinary"); }
void TvbDefault::DeleteDefault(const QString&, const QString&, const QString&) { notBuilt("DeleteDefault"); }

} // namespace norvika::data
