// The byte streams of model files and data blocks. Values are stored as their raw little-endian
// bytes; the stored string is the only variable-length form.
#include "modfile/DataFile.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Typed reads and writes of both streams end in their class's ReadBytes and WriteBytes, which move
// a value's own memory bytes and advance the position; the assertion keeps those bytes
// little-endian. The templates below hold the logic shared by the disk and the memory stream,
// including the string form: a flag byte, a 32-bit byte count and the encoded text. Nothing in the
// data tells which type comes next, so values must be read in the order and with the types they
// were written.
static_assert(std::endian::native == std::endian::little,
              "the streams store values in the processor's order");

namespace DataFileText {

std::string DecodeStoredText(bool isWide, const std::uint8_t* bytes, std::size_t byteCount) {
    std::string utf8;
    if (isWide) {
        // Units are two bytes wide, and an odd last byte is ignored: 5 bytes give 2 units.
        std::size_t units = byteCount / 2;
        std::size_t end = 0;
        // Both bytes of a unit must be zero to end the text. A single zero byte is normal, since
        // "A" is stored as 41 00.
        while (end < units && (bytes[2 * end] != 0 || bytes[2 * end + 1] != 0))
            ++end;
        Platform::Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(bytes), end * 2), utf8);
    } else {
        // An empty block may come with no buffer at all, which memchr must not see.
        const auto* zero =
            byteCount > 0 ? static_cast<const std::uint8_t*>(std::memchr(bytes, 0, byteCount)) : nullptr;
        // Without a zero byte the whole block is text.
        std::size_t end = zero ? static_cast<std::size_t>(zero - bytes) : byteCount;
        std::string_view narrow(reinterpret_cast<const char*>(bytes), end);
        // CP936 is ASCII below 0x80: most names need no conversion at all.
        if (std::all_of(narrow.begin(), narrow.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            utf8.assign(narrow);
        else
            Platform::Cp936ToUtf8(narrow, utf8);
    }
    // The reversal comes after the conversion and works on characters, because reversing the bytes
    // would tear multi-byte characters apart.
    return Platform::ReverseCharacters(utf8);
}

// The text is reversed before the zero byte is added, so the zero stays last: "abc" becomes "cba"
// and a zero, 4 bytes in all. Empty text still gives one byte.
std::string EncodeStoredText(const std::string& utf8) {
    std::string narrow;
    Platform::Utf8ToCp936(Platform::ReverseCharacters(utf8), narrow);
    narrow.push_back('\0');
    return narrow;
}

} // namespace DataFileText

namespace {

// The size of T is the size in the stream, so changing the parameter type of a typed write changes
// the stored format.
template <typename Stream, typename T> bool WriteValue(Stream& stream, T value) {
    return stream.WriteBytes(&value, sizeof value);
}

// A short read returns false but may already have overwritten part of the value, so callers must
// not use it after a failure.
template <typename Stream, typename T> bool ReadValue(Stream& stream, T& value) {
    return stream.ReadBytes(&value, sizeof value);
}

// The flag is written as false because the encoder gives narrow text only, and the count includes
// the closing zero byte. "abc" takes 9 bytes: one for the flag, four for the count of 4, and the
// four text bytes.
template <typename Stream> bool WriteStoredString(Stream& stream, const std::string& text) {
    std::string bytes = DataFileText::EncodeStoredText(text);
    if (!stream.WriteBool(false) || !stream.WriteUInt(static_cast<std::uint32_t>(bytes.size())))
        return false;
    return stream.WriteBytes(bytes.data(), bytes.size());
}

// The count is checked against the bytes left before anything is allocated, so a hostile prefix
// costs nothing; on failure the destination keeps its value.
template <typename Stream> bool ReadStoredString(Stream& stream, std::uint64_t bytesLeft, std::string& text) {
    bool isWide = false;
    std::uint32_t byteCount = 0;
    if (!stream.ReadBool(isWide) || !stream.ReadUInt(byteCount))
        return false;
    // bytesLeft was measured before the prefix was read, so its 5 bytes (flag 1, count 4) are
    // taken off here. With 9 bytes left at the start, a count of up to 4 passes. The min keeps the
    // unsigned subtraction from wrapping when fewer than 5 were left.
    if (byteCount > bytesLeft - std::min<std::uint64_t>(bytesLeft, 5))
        return false;
    std::vector<std::uint8_t> buffer(byteCount);
    if (byteCount > 0 && !stream.ReadBytes(buffer.data(), byteCount))
        return false;
    text = DataFileText::DecodeStoredText(isWide, buffer.data(), byteCount);
    return true;
}

} // namespace

// ---- CDataFile ----

CDataFile::~CDataFile() {
    Close();
}

// The previous file is closed first, so a failed open leaves the stream closed rather than on its
// old file.
bool CDataFile::Open(const std::string& path, OpenMode mode, std::string* error) {
    Close();
    struct stat st {};
    if (mode == OpenMode::Read) {
        // Model files are regular files: a FIFO would block and a device read as endless zeros.
        int fd = Platform::OpenRegularFile(path, error);
        if (fd < 0)
            return false;
        file = ::fdopen(fd, "rb");
        // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed here
        // or it would leak.
        if (!file)
            ::close(fd);
    } else {
        // "r+" fails when the file does not exist, while "w+" creates or empties it. The "e" asks
        // glibc for close-on-exec, so that programs started later do not inherit the handle.
        file = std::fopen(path.c_str(), mode == OpenMode::ReadWrite ? "r+be" : "w+be");
    }
    // The same fstat call also supplies the size that becomes the starting length below.
    if (file && (::fstat(::fileno(file), &st) != 0 || S_ISDIR(st.st_mode))) {
        std::fclose(file);
        file = nullptr;
        errno = EISDIR;
    }
    if (!file) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    length = static_cast<std::uint64_t>(st.st_size);
    position = 0;
    return true;
}

// All the state is reset along with the handle, so closing twice does no harm and a closed stream
// reports length 0.
void CDataFile::Close() {
    if (file)
        std::fclose(file);
    file = nullptr;
    length = position = 0;
    last = LastOperation::None;
}

// The position changes only when the seek succeeds, so the result is 0 on success and the old
// position otherwise. The seek also meets stdio's rule for changing direction, which is why last
// goes back to None.
std::uint64_t CDataFile::SeekToBegin() {
    if (file && std::fseek(file, 0, SEEK_SET) == 0) {
        position = 0;
        last = LastOperation::None;
    }
    return position;
}

std::uint64_t CDataFile::GetLength() {
    return length;
}

std::uint64_t CDataFile::GetPosition() {
    return position;
}

bool CDataFile::WriteBytes(const void* buffer, std::size_t count) {
    if (!file)
        return false;
    // A move by zero bytes is enough to allow the change of direction and keeps the place in the
    // file.
    if (last == LastOperation::Read)
        std::fseek(file, 0, SEEK_CUR);
    last = LastOperation::Write;
    // A count of 0 succeeds without touching the buffer, which may then be null.
    std::size_t written = count ? std::fwrite(buffer, 1, count, file) : 0;
    position += written;
    // Overwriting inside the file leaves the length alone; only writing past the end raises it.
    // With length 100, 4 bytes written at 98 make it 102, and 4 bytes written at 10 leave it at
    // 100.
    length = std::max(length, position);
    return written == count;
}

// At the end of the file the bytes that were there are still delivered and the position moves past
// them, but the result is false.
bool CDataFile::ReadBytes(void* buffer, std::size_t count) {
    if (!file)
        return false;
    if (last == LastOperation::Write)
        std::fseek(file, 0, SEEK_CUR);
    last = LastOperation::Read;
    std::size_t got = count ? std::fread(buffer, 1, count, file) : 0;
    position += got;
    return got == count;
}

bool CDataFile::WriteLong(std::int32_t value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteChar(char value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteDword(std::uint32_t value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteUInt64(std::uint64_t value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteUInt(std::uint32_t value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteString(const std::string& text) {
    return WriteStoredString(*this, text);
}
bool CDataFile::WriteFloat(float value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteDouble(double value) {
    return WriteValue(*this, value);
}
bool CDataFile::WriteBool(bool value) {
    // One byte of 0 or 1 is stored, whatever size the compiler gives bool.
    return WriteValue(*this, static_cast<std::uint8_t>(value ? 1 : 0));
}
bool CDataFile::WriteInt(std::int32_t value) {
    return WriteValue(*this, value);
}
bool CDataFile::ReadLong(std::int32_t& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadChar(char& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadDword(std::uint32_t& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadUInt64(std::uint64_t& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadUInt(std::uint32_t& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadFloat(float& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadDouble(double& value) {
    return ReadValue(*this, value);
}
bool CDataFile::ReadInt(std::int32_t& value) {
    return ReadValue(*this, value);
}

// The byte is read into a local first: any nonzero byte counts as true, and a failed read leaves
// value as it was.
bool CDataFile::ReadBool(bool& value) {
    std::uint8_t byte = 0;
    if (!ReadValue(*this, byte))
        return false;
    value = byte != 0;
    return true;
}

bool CDataFile::ReadString(std::string& text) {
    // The min gives 0 bytes left, not a wrapped huge number, should the position ever lie past the
    // length.
    return ReadStoredString(*this, length - std::min(length, position), text);
}

bool CDataFile::Clear() {
    // The flush must come before the truncation, or bytes still in stdio's buffer could reach the
    // emptied file later. On a file opened for reading only, ftruncate fails and the result is
    // false.
    if (!file || std::fflush(file) != 0 || ::ftruncate(::fileno(file), 0) != 0)
        return false;
    length = 0;
    // Without the move to the start, the next write would land at the old offset and leave a gap
    // of zeros before it.
    SeekToBegin();
    return true;
}

bool CDataFile::WriteGuid(Platform::GUID guid) {
    return WriteBytes(&guid, sizeof guid);
}

bool CDataFile::ReadGuid(Platform::GUID& guid) {
    return ReadBytes(&guid, sizeof guid);
}

// ---- CDataBlockFile ----

CDataBlockFile::CDataBlockFile(std::size_t growStep) : growStep(growStep == 0 ? 1024 : growStep) {}

// The stream's own bytes are dropped, and the caller must keep the buffer alive until Detach or
// the next Attach. A null buffer counts as nothing attached: the stream is then empty and can be
// written.
void CDataBlockFile::Attach(const void* buffer, std::size_t size) {
    own.clear();
    ownLength = 0;
    attached = static_cast<const std::uint8_t*>(buffer);
    attachedSize = buffer ? size : 0;
    position = 0;
}

// Attach already emptied the stream's own buffer, so writing can start afresh after this. When
// nothing is attached, this only rewinds and the own bytes stay.
void CDataBlockFile::Detach() {
    attached = nullptr;
    attachedSize = 0;
    position = 0;
}

std::vector<std::uint8_t> CDataBlockFile::TakeBytes() {
    std::vector<std::uint8_t> bytes;
    if (!attached) {
        // The buffer is usually larger than its content, so it is trimmed first: after 10 bytes
        // written with a step of 1024, own holds 1024 and the result 10. The swap then hands the
        // bytes over without another copy. For an attached buffer the result is empty.
        own.resize(ownLength);
        bytes.swap(own);
    }
    ownLength = 0;
    position = 0;
    return bytes;
}

std::uint64_t CDataBlockFile::SeekToBegin() {
    position = 0;
    return 0;
}

// ownLength is used rather than own.size(), which also counts the space grown but not yet written.
std::uint64_t CDataBlockFile::GetLength() const {
    return attached ? attachedSize : ownLength;
}

bool CDataBlockFile::WriteBytes(const void* buffer, std::size_t count) {
    if (attached)
        return false; // an attached buffer is read in place and never written
    if (count == 0)
        return true;
    std::size_t end = position + count;
    // The sum wraps around for a huge count, and this catches it before the size is used.
    if (end < position)
        return false;
    try {
        if (end > own.size()) {
            // Whole grow steps, at least doubling, so that a long series of small writes stays linear.
            std::size_t wanted = std::max(end, own.size() * 2);
            // The division rounds up to a multiple of growStep. With a step of 1024, a first write
            // of 10 bytes gives 1024; when those are full, another 10 need 1034, doubling asks for
            // 2048, and that is the new size.
            own.resize((wanted + growStep - 1) / growStep * growStep);
        }
    } catch (const std::bad_alloc&) {
        // A failed resize leaves the old bytes in place, and position and ownLength have not moved
        // yet, so the stream is as it was before the call.
        return false;
    }
    // The source must not lie inside this stream's own buffer, because the resize above may have
    // moved it.
    std::memcpy(own.data() + position, buffer, count);
    position = end;
    ownLength = std::max(ownLength, position);
    return true;
}

bool CDataBlockFile::ReadBytes(void* buffer, std::size_t count) {
    const std::uint8_t* data = attached ? attached : own.data();
    std::size_t size = static_cast<std::size_t>(GetLength());
    // The count is cut to what is left: with size 10, position 8 and count 4, 2 bytes are copied,
    // the position becomes 10 and the result is false.
    std::size_t got = std::min(count, size - std::min(size, position));
    // An empty stream may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (got > 0)
        std::memcpy(buffer, data + position, got);
    position += got;
    return got == count;
}

bool CDataBlockFile::WriteLong(std::int32_t value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::WriteDword(std::uint32_t value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::WriteUInt64(std::uint64_t value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::WriteUInt(std::uint32_t value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::WriteString(const std::string& text) {
    return WriteStoredString(*this, text);
}
bool CDataBlockFile::WriteFloat(float value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::WriteDouble(double value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::WriteBool(bool value) {
    // The stored byte is the same as CDataFile's, so a block can be written to a file as it is and
    // read back there.
    return WriteValue(*this, static_cast<std::uint8_t>(value ? 1 : 0));
}
bool CDataBlockFile::WriteInt(std::int32_t value) {
    return WriteValue(*this, value);
}
bool CDataBlockFile::ReadLong(std::int32_t& value) {
    return ReadValue(*this, value);
}
bool CDataBlockFile::ReadDword(std::uint32_t& value) {
    return ReadValue(*this, value);
}
bool CDataBlockFile::ReadUInt64(std::uint64_t& value) {
    return ReadValue(*this, value);
}
bool CDataBlockFile::ReadUInt(std::uint32_t& value) {
    return ReadValue(*this, value);
}
bool CDataBlockFile::ReadFloat(float& value) {
    return ReadValue(*this, value);
}
bool CDataBlockFile::ReadDouble(double& value) {
    return ReadValue(*this, value);
}
bool CDataBlockFile::ReadInt(std::int32_t& value) {
    return ReadValue(*this, value);
}

bool CDataBlockFile::ReadBool(bool& value) {
    std::uint8_t byte = 0;
    if (!ReadValue(*this, byte))
        return false;
    value = byte != 0;
    return true;
}

bool CDataBlockFile::ReadString(std::string& text) {
    // The arguments are evaluated before the call, so BytesLeft still includes the prefix, as
    // ReadStoredString expects.
    return ReadStoredString(*this, BytesLeft(), text);
}
