#pragma once

// A report laid out once: pages of placed texts, lines and boxes in millimetres from the paper's
// top left corner. Every output (printer, PDF, preview, text, RTF, spreadsheet) draws or writes
// these pages, so all show the same.

#include "ReportTemplate.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <vector>

namespace report {

struct PlacedItem {
    ElementKind kind = ElementKind::Text;   // Text and Field are both text here
    BandKind band = BandKind::Detail;
    QRectF rect;                             // mm on the paper; a line from topLeft to bottomRight
    QString text;
    QVariant value;                          // a field's value (numbers for the spreadsheet)
    QFont font;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = false;
    double penWidth = 0.2;
};

struct ReportPage {
    std::vector<PlacedItem> items;
};

struct ReportDocument {
    QString name;                            // the report's display name
    QSizeF paperSize{210, 297};              // mm, as printed (landscape already turned)
    bool landscape = false;
    double left = 0, top = 0;                // the margins the layout used
    std::vector<ReportPage> pages;
    int rowCount = 0;                        // rows of the main query
};

} // namespace report
