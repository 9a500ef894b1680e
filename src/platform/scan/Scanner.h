#pragma once

// Scanners through SANE, without widgets: the devices SANE knows, a device's options by name,
// and acquisition of pages as QImage from the flatbed or the document feeder.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace scan {

// A failure of SANE or of a device; text() is Swedish or SANE's own status text.
class ScanError : public std::runtime_error {
public:
    explicit ScanError(const QString& text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

struct ScanDevice {
    QString Name;    // what sane_open takes ("test:0", "genesys:libusb:001:004")
    QString Vendor;
    QString Model;
    QString Type;
    // What a list shows: "Vendor Model (Name)".
    QString displayName() const;
};

// The devices SANE finds now (local ones only: searching the network takes seconds). May be
// called from any thread; two searches run one after the other. Throws ScanError when SANE
// cannot be opened.
QList<ScanDevice> listDevices();

// One option of a device as its descriptor gives it.
struct ScanOption {
    enum class Kind { Bool, Int, Fixed, String, Button, Group };
    QString Name;
    QString Title;
    QString Description;
    Kind Type = Kind::Int;
    QString Unit;             // "mm", "dpi", "%", "" ...
    QStringList Choices;      // a list of allowed strings
    QList<double> Values;     // a list of allowed numbers
    bool HasRange = false;
    double Min = 0;
    double Max = 0;
    double Step = 0;          // 0: any value in the range
    bool Active = true;       // shown and used in the device's current state
    bool Settable = true;     // the program may set it
    QVariant Value;           // bool, int, double or QString; invalid for buttons and groups
};

// What one acquisition asks of the device.
struct ScanRequest {
    QString Mode = QStringLiteral("Color");   // SANE's colour mode
    int Resolution = 200;                     // dots per inch
    bool Feeder = false;                      // read from the document feeder until it is empty
    bool Duplex = false;                      // the feeder's duplex source, when it has one
    QRectF FrameMm = QRectF(0, 0, 210, 297);  // the A4 frame; clamped to the device's range
    bool Deskew = false;                      // straighten pages and cut their borders
    // Straightens one page when the device cannot do it itself.
    std::function<QImage(const QImage&)> SoftwareDeskew;
};

// How an acquisition ended: Pages were handed over before it ended; Error is empty when it
// ended as it should (flatbed page read, feeder empty).
struct ScanOutcome {
    int Pages = 0;
    QString Error;
    bool ok() const { return Error.isEmpty(); }
};

class Scanner {
public:
    // Opens the device; throws ScanError with SANE's status text when it cannot.
    explicit Scanner(const QString& deviceName);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    QString deviceName() const { return m_name; }

    // The descriptors now (they change with the mode or source chosen).
    QList<ScanOption> options() const;
    bool hasOption(const QString& name) const;
    // Throws ScanError when the device has no such option.
    ScanOption option(const QString& name) const;
    QVariant value(const QString& name) const;
    // Sets the option; a number is rounded to the device's step, a string must be one of its
    // choices. Throws ScanError when the option is missing, inactive or refuses the value.
    void setValue(const QString& name, const QVariant& value);

    // The device's source entry for the feeder or the duplex feeder; empty when it has none.
    QString feederSource(bool duplex) const;
    // The frame in millimetres clamped to the device's scan area, set on the device; returns
    // the frame set. A device without frame options keeps its whole area (the result is empty).
    QRectF setFrameMm(const QRectF& frame);
    // Turns on the device's own deskew and border cutting; false when it offers neither.
    bool enableDeviceDeskew();

    // Sets the request's options and reads pages, handing each to onPage as it is read. A
    // feeder scan reads until the device reports no more documents. A failure ends the
    // acquisition with SANE's status text; pages handed over before stay the caller's.
    // Throws ScanError only when an option of the request cannot be set.
    ScanOutcome scan(const ScanRequest& request, const std::function<void(const QImage&)>& onPage);

    // Stops an acquisition in progress (from onPage or another thread).
    void cancel();

private:
    struct Handle;
    int optionIndex(const QString& name) const;
    QImage readPage(QString& error);

    QString m_name;
    std::unique_ptr<Handle> m_handle;
    bool m_cancelled = false;
};

} // namespace scan
