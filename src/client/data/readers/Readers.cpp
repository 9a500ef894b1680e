// The module itself: the only code that calls muparser and zxing.
#include "Readers.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>
#include <muParser.h>

namespace norvika::readers {

namespace {

// A parser error is turned into plain fields here, because the programs know no type of the
// library. The flag ok is set last, so it stays false when a step before it throws.
Evaluation evaluate(const std::string& expression)
{
    Evaluation result;
    try {
        mu::Parser parser;
        // The parser starts out with constants such as _pi and _e; once they are cleared, typing
        // one is an error instead of a number.
        parser.ClearConst(); // an empty scope: no names at all
        parser.SetExpr(expression);
        result.value = parser.Eval();
        // Valid only after Eval. For "1,2" the parser yields two results and Eval returns the
        // last, so the count lets a caller notice the comma.
        result.numResults = parser.GetNumResults();
        result.ok = true;
    } catch (const mu::Parser::exception_type& e) {
        result.errorCode = static_cast<int>(e.GetCode());
        result.errorPosition = static_cast<int>(e.GetPos());
        result.errorToken = e.GetToken();
        result.errorText = e.GetMsg();
    } catch (const std::exception& e) {
        result.errorText = e.what();
    }
    return result;
}

ZXing::DecodeHints qrHints()
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The caller reduces the page itself; zxing's own pyramid would only repeat that.
    hints.setTryDownscale(false);
    return hints;
}

std::string readQrCode(const unsigned char* pixels, int width, int height, int bytesPerLine)
{
    // The view does not copy the pixels; they must stay valid until the reading is done. Rows may
    // be padded: 101 pixels in lines aligned to 4 bytes need a bytesPerLine of 104.
    const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, bytesPerLine);
    const ZXing::Result result = ZXing::ReadBarcode(view, qrHints());
    return result.isValid() ? result.text() : std::string();
}

std::vector<std::string> readQrCodes(const unsigned char* pixels, int width, int height, int bytesPerLine)
{
    const ZXing::ImageView view(pixels, width, height, ZXing::ImageFormat::Lum, bytesPerLine);
    std::vector<std::string> texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, qrHints()))
        if (result.isValid())
            texts.push_back(result.text());
    return texts;
}

// The size is 0 until the modules are complete, so a text that does not fit gives 0 together with
// the empty string.
std::string writeQrCode(const std::string& text, int* size)
{
    *size = 0;
    try {
        // Width and height 0 ask for the smallest matrix, one cell per module. The smallest QR
        // code has 21 modules per side and so gives 441 characters.
        const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                            .setEncoding(ZXing::CharacterSet::UTF8)
                                            .setMargin(0)
                                            .encode(text, 0, 0);
        std::string modules;
        modules.reserve(static_cast<std::size_t>(matrix.width()) * static_cast<std::size_t>(matrix.height()));
        // Module (x, y) ends up at y * width + x: with 21 per side, column 3 of row 2 is character
        // 45.
        for (int y = 0; y < matrix.height(); ++y)
            for (int x = 0; x < matrix.width(); ++x)
                modules.push_back(matrix.get(x, y) ? '1' : '0');
        *size = matrix.width();
        return modules;
    } catch (const std::exception&) {
        return {};
    }
}

// The entries follow the field order of Api. Module and programs share that layout, so a change to
// it means building both again.
const Api kApi{&evaluate, &readQrCode, &writeQrCode, &readQrCodes};

} // namespace

} // namespace norvika::readers

// C linkage keeps the name unmangled, so it can be looked up by name in the opened module. The
// table is static and must not be used after the module is unloaded.
extern "C" const norvika::readers::Api* norvika_readers_api()
{
    return &norvika::readers::kApi;
}
