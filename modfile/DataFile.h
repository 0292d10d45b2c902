// Typed little-endian byte streams: the IDataFile interface, CDataFile over a disk file and
// CDataBlockFile over a block of memory, with the stored string form of model files.
#pragma once

#include "platform/Guid.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The order of the operations is the order of the interface's table of virtual operations. Streams
// are never deleted through this interface, so it has no virtual destructor of its own.
class IDataFile {
public:
    virtual std::uint64_t SeekToBegin() = 0;
    virtual std::uint64_t GetLength() = 0;
    virtual std::uint64_t GetPosition() = 0;
    virtual bool WriteBytes(const void* buffer, std::size_t count) = 0;
    virtual bool WriteLong(std::int32_t value) = 0;
    virtual bool WriteChar(char value) = 0;
    virtual bool WriteDword(std::uint32_t value) = 0;
    virtual bool WriteUInt64(std::uint64_t value) = 0;
    virtual bool WriteUInt(std::uint32_t value) = 0;
    virtual bool WriteString(const std::string& text) = 0;
    virtual bool WriteFloat(float value) = 0;
    virtual bool WriteDouble(double value) = 0;
    virtual bool WriteBool(bool value) = 0;
    virtual bool WriteInt(std::int32_t value) = 0;
    virtual bool ReadBytes(void* buffer, std::size_t count) = 0;
    virtual bool ReadLong(std::int32_t& value) = 0;
    virtual bool ReadChar(char& value) = 0;
    virtual bool ReadDword(std::uint32_t& value) = 0;
    virtual bool ReadUInt64(std::uint64_t& value) = 0;
    virtual bool ReadUInt(std::uint32_t& value) = 0;
    virtual bool ReadString(std::string& text) = 0;
    virtual bool ReadFloat(float& value) = 0;
    virtual bool ReadDouble(double& value) = 0;
    virtual bool ReadBool(bool& value) = 0;
    virtual bool ReadInt(std::int32_t& value) = 0;

protected:
    ~IDataFile() = default;
};

// A stream over a disk file. It owns its handle: destroying it closes the file.
class CDataFile : public IDataFile {
public:
    enum class OpenMode {
        Read,      // existing file, read only
        ReadWrite, // existing file, read and write
        Create,    // created or truncated, read and write
    };

    CDataFile() = default;
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;
    virtual ~CDataFile();

    bool Open(const std::string& path, OpenMode mode, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return file != nullptr; }

    std::uint64_t SeekToBegin() override;
    std::uint64_t GetLength() override;
    std::uint64_t GetPosition() override;
    bool WriteBytes(const void* buffer, std::size_t count) override;
    bool WriteLong(std::int32_t value) override;
    bool WriteChar(char value) override;
    bool WriteDword(std::uint32_t value) override;
    bool WriteUInt64(std::uint64_t value) override;
    bool WriteUInt(std::uint32_t value) override;
    bool WriteString(const std::string& text) override;
    bool WriteFloat(float value) override;
    bool WriteDouble(double value) override;
    bool WriteBool(bool value) override;
    bool WriteInt(std::int32_t value) override;
    bool ReadBytes(void* buffer, std::size_t count) override;
    bool ReadLong(std::int32_t& value) override;
    bool ReadChar(char& value) override;
    bool ReadDword(std::uint32_t& value) override;
    bool ReadUInt64(std::uint64_t& value) override;
    bool ReadUInt(std::uint32_t& value) override;
    bool ReadString(std::string& text) override;
    bool ReadFloat(float& value) override;
    bool ReadDouble(double& value) override;
    bool ReadBool(bool& value) override;
    bool ReadInt(std::int32_t& value) override;

    // Truncates the file to length 0 and moves to its start.
    bool Clear();
    bool WriteGuid(Platform::GUID guid);
    bool ReadGuid(Platform::GUID& guid);

private:
    std::FILE* file = nullptr;
    // Known at open and kept up to date by writes, so that "bytes left" checks cost no system call.
    std::uint64_t length = 0;
    std::uint64_t position = 0;
    // stdio needs a seek between a write and a following read (and the other way round).
    enum class LastOperation { None, Read, Write } last = LastOperation::None;
};

// A stream over memory: either its own buffer, grown in steps as it is written, or an outside
// buffer attached for reading in place, which it never owns, writes or frees.
class CDataBlockFile {
public:
    explicit CDataBlockFile(std::size_t growStep = 1024);
    CDataBlockFile(const CDataBlockFile&) = delete;
    CDataBlockFile& operator=(const CDataBlockFile&) = delete;

    void Attach(const void* buffer, std::size_t size);
    // Releases an attached buffer without touching it; the stream is empty afterwards.
    void Detach();
    // Hands over the stream's own bytes (exactly GetLength of them); the stream is empty afterwards.
    std::vector<std::uint8_t> TakeBytes();
    bool IsAttached() const { return attached != nullptr; }

    std::uint64_t SeekToBegin();
    std::uint64_t GetLength() const;
    bool WriteBytes(const void* buffer, std::size_t count);
    bool WriteLong(std::int32_t value);
    bool WriteDword(std::uint32_t value);
    bool WriteUInt64(std::uint64_t value);
    bool WriteUInt(std::uint32_t value);
    bool WriteString(const std::string& text);
    bool WriteFloat(float value);
    bool WriteDouble(double value);
    bool WriteBool(bool value);
    bool WriteInt(std::int32_t value);
    bool ReadBytes(void* buffer, std::size_t count);
    bool ReadLong(std::int32_t& value);
    bool ReadDword(std::uint32_t& value);
    bool ReadUInt64(std::uint64_t& value);
    bool ReadUInt(std::uint32_t& value);
    bool ReadString(std::string& text);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    bool ReadBool(bool& value);
    bool ReadInt(std::int32_t& value);

    std::uint64_t BytesLeft() const { return GetLength() - position; }

private:
    std::size_t growStep;
    std::vector<std::uint8_t> own;
    std::size_t ownLength = 0;
    const std::uint8_t* attached = nullptr;
    std::size_t attachedSize = 0;
    std::size_t position = 0;
};

namespace DataFileText {

// The stored string's text as UTF-8: narrow text (CP936) ends at its first zero byte, wide text
// (UTF-16LE) at its first zero unit; the characters are put back in their order.
std::string DecodeStoredText(bool isWide, const std::uint8_t* bytes, std::size_t byteCount);
// The bytes written after the prefix: the text in CP936, characters reversed, and a zero byte.
std::string EncodeStoredText(const std::string& utf8);

} // namespace DataFileText
