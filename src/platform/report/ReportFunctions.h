#pragma once

// Functions that programs add to the report language. A function is a class that gives its
// signature text (parsed for the number and kinds of its parameters) and runs on a parameter
// list read by position, writing its result into the position after the last parameter.
// Registration is by name (without regard to case); the language's own functions (Sum, Upper,
// Page ...) are not in the registry and cannot be replaced.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <vector>

namespace report {

enum class FunctionGroup { String, DateTime, Math, Other };

// The kinds a signature can name.
enum class ValueKind { String, Integer, Float, DateTime, Boolean, Variant };

struct FunctionSignature {
    QString name;
    std::vector<ValueKind> params;
    ValueKind result = ValueKind::Variant;
};

// Reads "function Name(const A,B: string; const C: integer): double;". Throws TemplateError.
FunctionSignature parseSignature(const QString& text);

class ReportFunction {
public:
    virtual ~ReportFunction() = default;
    virtual FunctionGroup Group() const = 0;
    virtual QString GetSignature() const = 0;
    // aParams holds the parameters, converted to the signature's kinds, and one more slot for the
    // result. Throws TemplateError for a fault the template's code made.
    virtual void ExecuteFunction(QVariantList& aParams) const = 0;
};

class FunctionRegistry {
public:
    static FunctionRegistry& instance();

    // Replaces a function of the same name. The signature is parsed here, so a bad one is
    // refused at registration.
    void Register(const QString& name, std::shared_ptr<const ReportFunction> function);
    void Unregister(const QString& name);
    // Names in the order registered.
    QStringList RegisteredNames() const;

    struct Entry {
        QString name;
        FunctionSignature signature;
        std::shared_ptr<const ReportFunction> function;
    };
    // A copy, so a function unregistered meanwhile stays usable to the caller.
    std::shared_ptr<const Entry> find(const QString& name) const;

    // Converts the arguments to the signature's kinds and runs the function.
    static QVariant call(const Entry& entry, const QVariantList& args);

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<const Entry>> m_entries;
};

// Value conversions shared by the language and the functions (null stays null).
QVariant toKind(const QVariant& value, ValueKind kind, const QString& context);

} // namespace report
