// The text codecs on any bytes: reversing the characters twice gives the bytes back, a valid text
// reverses to a valid text, and what converts cleanly between CP936, UTF-8 and UTF-16LE converts
// back to the same bytes; a conversion that is not clean says so with a replacement character.
#include "fuzz/FuzzSupport.h"
#include "platform/Text.h"

namespace {

void CheckReverse(std::string_view bytes) {
    const std::string once = Platform::ReverseCharacters(bytes);
    FuzzSupport::Require(once.size() == bytes.size(), "reversing keeps every byte");
    FuzzSupport::Require(Platform::ReverseCharacters(once) == bytes, "reversing twice gives the input back");
    FuzzSupport::Require(Platform::IsValidUtf8(once) == Platform::IsValidUtf8(bytes),
                         "reversing neither makes nor breaks a valid text");
}

void CheckFromCp936(std::string_view bytes) {
    std::string utf8;
    const bool clean = Platform::Cp936ToUtf8(bytes, utf8);
    FuzzSupport::Require(Platform::IsValidUtf8(utf8), "CP936 becomes valid UTF-8");
    if (!clean) {
        FuzzSupport::Require(utf8.find("\xEF\xBF\xBD") != std::string::npos, "a bad CP936 byte is marked");
        return;
    }
    std::string back;
    FuzzSupport::Require(Platform::Utf8ToCp936(utf8, back), "decoded CP936 encodes again");
    FuzzSupport::Require(back == bytes, "CP936 round trip");
    FuzzSupport::Require(Platform::Cp936ByteLength(utf8) == bytes.size(), "the CP936 length of decoded text");
}

void CheckFromUtf8(std::string_view bytes) {
    std::string narrow;
    const bool clean = Platform::Utf8ToCp936(bytes, narrow);
    if (!Platform::IsValidUtf8(bytes))
        FuzzSupport::Require(!clean, "invalid UTF-8 does not convert cleanly");
    if (!clean) {
        FuzzSupport::Require(narrow.find('?') != std::string::npos, "an unconvertible character is marked");
    } else {
        std::string back;
        FuzzSupport::Require(Platform::Cp936ToUtf8(narrow, back) && back == bytes,
                             "UTF-8 to CP936 round trip");
    }
    std::string wide;
    if (Platform::Utf8ToUtf16Le(bytes, wide)) {
        std::string back;
        FuzzSupport::Require(Platform::Utf16LeToUtf8(wide, back) && back == bytes, "UTF-16LE round trip");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = FuzzSupport::Bytes(data, size);
    CheckReverse(bytes);
    CheckFromCp936(bytes);
    CheckFromUtf8(bytes);
    return 0;
}
