/*
 * Opens the data module's server connection with the host, user and password from a dialog and
 * turns the XML report it gets back into a two-column tree. The logic class does the work on plain
 * texts and a tree, and the dialog supplies the contents of its edits. On OK the steps run in a
 * fixed order: parse the host, reconnect, read the report, fill the tree. A step that throws stops
 * those after it. The connection is shared with the rest of the data module, so its new values
 * outlive the dialog.
 */
#include "PropServerF.h"

#include "Funkp.h"
#include "LoginF.h"
#include "Twofish.h"
#include "appserver/ServerConnection.h"
#include "appserver/ServerError.h"
#include "vbDocument.h"
#include "vbFunc.h"
#include "vbnDataM.h"

#include <QGuiApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace norvika::admin {

namespace {

// Used for both ways a connect can fail: with the reason appended when Open throws, and alone when
// Open returns but the connection is not up.
const QString kLoginFailed = QStringLiteral("Kunde inte logga in på servern!");

// The two own exception types are asked first because they carry their text as a QString. For
// anything else what() is read as UTF-8.
QString reasonOf(const std::exception& e)
{
    if (const auto* own = dynamic_cast<const shared::Exception*>(&e))
        return own->message();
    if (const auto* server = dynamic_cast<const server::ServerError*>(&e))
        return server->message();
    return QString::fromUtf8(e.what());
}

// Puts the connection's server login back however the connect ends.
class AfterConnectRemoved {
public:
    // The connection must outlive this object, which keeps a reference to it and writes to it in
    // the destructor.
    explicit AfterConnectRemoved(server::ServerConnection& connection)
        : m_connection(connection), m_saved(std::move(connection.AfterConnect))
    {
        // A moved-from std::function is left in an unspecified state, so the handler is cleared
        // explicitly. Otherwise Open could still find something to call.
        m_connection.AfterConnect = nullptr;
    }
    ~AfterConnectRemoved() { m_connection.AfterConnect = std::move(m_saved); }
    // A copy would put the handler back twice, the second time possibly with an empty one, so
    // copying is ruled out.
    AfterConnectRemoved(const AfterConnectRemoved&) = delete;
    AfterConnectRemoved& operator=(const AfterConnectRemoved&) = delete;

private:
    server::ServerConnection& m_connection;
    std::function<void(server::ServerConnection&)> m_saved;
};

// Walks the whole subtree. A row counts as having a value when its second column holds more than
// blanks, and then both columns turn bold; group rows keep the normal font.
void markValueRowsBold(QTreeWidgetItem* item)
{
    if (!item->text(1).trimmed().isEmpty()) {
        QFont font = item->font(0);
        font.setBold(true);
        item->setFont(0, font);
        item->setFont(1, font);
    }
    for (int i = 0; i < item->childCount(); ++i)
        markValueRowsBold(item->child(i));
}

} // namespace

// ---- TPropServerLogic ----------------------------------------------------------------------

TPropServerLogic::Address TPropServerLogic::ParseHost(const QString& text)
{
    // The port starts blank and SplitHostPort changes both parts in place, so the host in the
    // result no longer contains the port.
    Address address{text.trimmed(), QString()};
    data::SplitHostPort(address.Host, address.Port);
    return address;
}

void TPropServerLogic::Connect(data::TvbnData& data, const QString& hostText, const QString& user,
                               const QString& password)
{
    // Parsing and encoding come before the connection is touched. If the host text is refused
    // here, the old connection is still open and its handler still in place.
    const Address address = ParseHost(hostText);
    const QString encodedUser = shared::EncodeString(user);
    const QString encodedPassword = shared::EncodeString(password);

    server::ServerConnection& connection = data.sqlcDataSnap;
    // Lives to the end of the method, so the handler returns on success and on both throws below.
    AfterConnectRemoved withoutLogin(connection);
    // The old session is closed before the new values are set, so that Open starts a new one with
    // them.
    connection.Close();
    connection.setHostName(address.Host);
    connection.setPort(address.Port);
    connection.setDSAuthenticationUser(encodedUser);
    connection.setDSAuthenticationPassword(encodedPassword);
    try {
        connection.Open();
    } catch (const std::exception& e) {
        throw shared::EmyException(kLoginFailed + QStringLiteral("\r\n\r\n") + reasonOf(e));
    }
    if (!connection.Connected())
        throw shared::EmyException(kLoginFailed);
}

void TPropServerLogic::CheckDiagnosticReply(const QString& reply)
{
    // The limit is exclusive: 99 characters are refused, 100 pass. The reply is part of the
    // message, so a short error text from the server reaches the user.
    if (reply.size() < 100)
        throw shared::EmyException(QStringLiteral("Inget giltigt svar!\r\n") + reply);
}

QString TPropServerLogic::ReadDiagnostic(data::TvbnData& data)
{
    const QString reply = data.GetNASProperty(QStringLiteral("Diagnostic"));
    CheckDiagnosticReply(reply);
    return reply;
}

QString TPropServerLogic::ValueText(const QString& text)
{
    // Static, so the pattern is compiled once and not for each value.
    static const QRegularExpression br(QStringLiteral("<BR>"), QRegularExpression::CaseInsensitiveOption);
    // replace() changes the string it is called on, hence the copy. For example "a<br>b" becomes
    // "a", CR LF, "b".
    QString value = text;
    return value.replace(br, QStringLiteral("\r\n"));
}

// Recursive: an element with children gets a row, and a leaf writes its text into the row of its
// parent. For <Port>8790</Port> the element adds the row "Port", then its text node comes in as a
// leaf and sets that row's value to 8790. Attributes are not shown.
void TPropServerLogic::AddDiagnosticNode(const QDomNode& node, QTreeWidgetItem* parentRow)
{
    if (!node.hasChildNodes()) {
        parentRow->setText(1, ValueText(node.isElement() ? node.toElement().text() : node.nodeValue()));
        return;
    }
    // Qt leaves localName() blank for nodes parsed without namespace processing. The name is then
    // cut from nodeName() after the last colon, so "ns:Port" gives "Port".
    QString name = node.localName();
    if (name.isEmpty())
        name = node.nodeName().section(QLatin1Char(':'), -1);
    auto* row = new QTreeWidgetItem(parentRow, QStringList{name});
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        AddDiagnosticNode(child, row);
}

void TPropServerLogic::FillTree(QTreeWidget& tree, const QString& hostText, const QString& reply)
{
    shared::TvbXMLDocument document;
    document.NodeAutoCreate = false;
    // Parsed before the tree is cleared, so a reply that cannot be read throws while the old rows
    // are still there.
    document.LoadFromXML(reply);

    tree.clear();
    auto* root = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Värd ") + hostText});
    // The document element gets no row of its own; its children hang directly under the host row.
    const QDomElement top = document.documentElement();
    for (QDomNode child = top.firstChild(); !child.isNull(); child = child.nextSibling())
        AddDiagnosticNode(child, root);
    // Has to wait until all rows exist, because a row gets its value only after it is created,
    // when its text node is visited.
    markValueRowsBold(root);
    tree.expandAll();
}

// ---- TPropServerForm -----------------------------------------------------------------------

TPropServerForm::TPropServerForm(data::TvbnData& data, QWidget* owner)
    : QDialog(owner), m_data(data)
{
    setObjectName(QStringLiteral("PropServerForm"));
    setWindowTitle(QStringLiteral("Inställningar server"));
    resize(984, 737);

    gbInloggning = new QGroupBox(QStringLiteral("Inloggning"), this);
    eHost = new QLineEdit(gbInloggning);
    eHost->setObjectName(QStringLiteral("eHost"));
    eHost->setPlaceholderText(QStringLiteral("Värdnamn"));
    eUser = new QLineEdit(gbInloggning);
    eUser->setObjectName(QStringLiteral("eUser"));
    eUser->setPlaceholderText(QStringLiteral("Användarnamn"));
    data::SetUpperCase(eUser);
    ePassword = new QLineEdit(gbInloggning);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setPlaceholderText(QStringLiteral("Lösenord"));

    bOk = new QPushButton(QStringLiteral("&OK"), gbInloggning);
    bOk->setObjectName(QStringLiteral("bOk"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit would
    // press one of them.
    bOk->setAutoDefault(false);
    bAvbryt = new QPushButton(QStringLiteral("&Avbryt"), gbInloggning);
    bAvbryt->setObjectName(QStringLiteral("bAvbryt"));
    bAvbryt->setAutoDefault(false);
    // Failures reach the application's global handler, which shows them; the dialog stays.
    connect(bOk, &QPushButton::clicked, this, &TPropServerForm::bOkClick);
    connect(bAvbryt, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Värd:"), eHost);
    form->addRow(QStringLiteral("&Signatur:"), eUser);
    form->addRow(QStringLiteral("&Lösenord:"), ePassword);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(bOk);
    buttons->addWidget(bAvbryt);
    buttons->addStretch(1);
    auto* login = new QHBoxLayout(gbInloggning);
    login->addLayout(form, 1);
    login->addLayout(buttons);

    gbInstallningar = new QGroupBox(QStringLiteral("Inställningar"), this);
    cxTree = new QTreeWidget(gbInstallningar);
    cxTree->setObjectName(QStringLiteral("cxTree"));
    cxTree->setColumnCount(2);
    cxTree->setHeaderLabels({QStringLiteral("Inställningar"), QStringLiteral("Värde")});
    cxTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxTree->setWordWrap(true);
    // Values can span several lines after ValueText, so each row needs its own height.
    cxTree->setUniformRowHeights(false);
    cxTree->header()->resizeSection(0, 320);
    cxTree->header()->setStretchLastSection(true);
    auto* settings = new QVBoxLayout(gbInstallningar);
    settings->addWidget(cxTree);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbInloggning);
    layout->addWidget(gbInstallningar, 1);

    data::InitForm(this, &m_data.dspcNorvika);
    // Copied after InitForm, so the palette in force at that point is kept except for the window
    // colour.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TPropServerForm::bOkClick()
{
    // A host text that cannot be used leaves the connection, and so the report, as they were.
    TPropServerLogic::ParseHost(eHost->text());
    try {
        TPropServerLogic::Connect(m_data, eHost->text(), eUser->text(), ePassword->text());
        ShowDiagnostic(*cxTree);
    } catch (...) {
        // The report shown belonged to the connection just closed: it must not stand under the
        // new host.
        cxTree->clear();
        throw;
    }
}

void TPropServerForm::ShowDiagnostic(QTreeWidget& tree)
{
    // Needs the connection that Connect has just opened. The reply is fetched and checked in full
    // before the tree is changed.
    const QString reply = TPropServerLogic::ReadDiagnostic(m_data);
    TPropServerLogic::FillTree(tree, eHost->text(), reply);
}

void TPropServerForm::Execute(data::TvbnData& data, QWidget* owner, const QString& host, const QString& user,
                              const QString& password)
{
    // The form lives on the stack and exec() blocks until it is closed. The values are only filled
    // in; nothing connects until OK is pressed.
    TPropServerForm form(data, owner);
    form.eHost->setText(host);
    form.eUser->setText(user);
    form.ePassword->setText(password);
    form.exec();
}

} // namespace norvika::admin
