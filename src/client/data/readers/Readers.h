#pragma once

// The expression parser and the QR-code reader live in a module the programs open on first use
// (libnorvika_readers.so): their libraries are not needed before an amount is typed as an
// expression or a page is read, and loading them with the program slowed every start.
// This header is shared by the module and the programs; it names no type of those libraries.

#include <string>
#include <vector>

namespace norvika::readers {

struct Evaluation {
    bool ok = false;
    double value = 0;
    int numResults = 0;
    // On failure: the parser's error code, position (from 0, -1 unknown) and token, or, for a
    // failure of another kind, code -1 and its text.
    int errorCode = -1;
    int errorPosition = -1;
    std::string errorToken;
    std::string errorText;
};

struct Api {
    // The value of an arithmetic expression with no names in scope, decimals written with ".".
    Evaluation (*evaluate)(const std::string& expression);
    // The text of the first QR code in an 8-bit grey image (rotations tried); empty when none.
    std::string (*readQrCode)(const unsigned char* pixels, int width, int height, int bytesPerLine);
    // The modules of a QR code holding the text (UTF-8), row by row,
    // '1' for a dark module and '0' for a light one, without quiet zone; size receives the number
    // of modules per side. Empty when the text does not fit in a QR code.
    std::string (*writeQrCode)(const std::string& text, int* size);
    // The texts of every QR code in an 8-bit grey image (rotations tried), in the order the
    // reader finds them; empty when none.
    std::vector<std::string> (*readQrCodes)(const unsigned char* pixels, int width, int height, int bytesPerLine);
};

// The module's table, opened on first use; throws shared::EmyException when the module is missing.
const Api& readersApi();

} // namespace norvika::readers

extern "C" __attribute__((visibility("default"))) const norvika::readers::Api* norvika_readers_api();
