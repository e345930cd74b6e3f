// The records and functions of the simulator's results library, as the library lays them out. Records with
// fixed offsets are read and written byte-wise at those offsets, never through a C struct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::srd {

#ifdef _WIN32
inline constexpr char kLibraryFileName[] = "cvrdif.dll";
#else
inline constexpr char kLibraryFileName[] = "libcvrdif.so";
#endif
inline constexpr char kInitialiseExport[] = "srd_InitialiseInterface";
inline constexpr std::int32_t kInterfaceVersion = 1;

using Handle = std::uint32_t; // non-zero when connected

// SRD_VectorInfo: 80 bytes; other bytes are not read.
inline constexpr std::size_t kVectorInfoSize = 80;
inline constexpr std::size_t kXIndexOffset = 16;       // 32-bit index of the x vector in the same list
inline constexpr std::size_t kNameOffset = 20;         // pointer to the zero-terminated name
inline constexpr std::size_t kHasXOffset = 28;         // one byte, non-zero when the vector has x values
inline constexpr std::size_t kPhysicalTypeOffset = 32; // 24 characters, zero-padded
inline constexpr std::size_t kPhysicalTypeSize = 24;
static_assert(kNameOffset + sizeof(void*) <= kHasXOffset);

// SRD_VectorData.
inline constexpr std::size_t kValuesOffset = 0; // pointer to 64-bit floats
inline constexpr std::size_t kPointsOffset = 8; // 32-bit number of points
inline constexpr std::size_t kDataTypeOffset = 12;
inline constexpr std::size_t kVectorDataSize = 16;
inline constexpr std::int32_t kRealData = 0;    // one float per point
inline constexpr std::int32_t kComplexData = 1; // two floats per point, real part first

struct GroupList {
    const char* const* Names;
    std::int32_t Count;
};

struct VectorInfoList {
    const unsigned char* Infos; // Count records of kVectorInfoSize bytes
    std::int32_t Count;
};

struct Options {
    std::int32_t Words[4];
    std::uint8_t Flag;
};

extern "C" {
using OpenConnectionFn = int (*)(void* reserved, Handle* handle);
using CloseConnectionFn = int (*)(Handle handle);
using GetGroupNamesFn = int (*)(Handle handle, const GroupList** groups);
using GetVectorInfoFn = int (*)(Handle handle, const char* group, const char* vector, const Options* options,
                                const VectorInfoList** infos);
using GetVectorDataFn = int (*)(Handle handle, const char* group, const char* vector, const Options* options,
                                const unsigned char** data);
using DestroyDataFn = int (*)(Handle handle, const unsigned char* data);
}

// Sixteen function addresses filled by the library; the plug-in calls the first six.
struct FunctionTable {
    void* Entries[16];
};
enum TableEntry : std::size_t {
    kOpenConnection = 0,
    kCloseConnection = 1,
    kGetGroupNames = 2,
    kGetVectorInfo = 3,
    kGetVectorData = 4,
    kDestroyData = 5,
    kUsedEntries = 6,
};

extern "C" {
using InitialiseInterfaceFn = int (*)(FunctionTable* table, const std::int32_t* version,
                                      const std::int32_t* reserved);
}

// Error codes of the library.
inline constexpr int kOk = 0;
inline constexpr int kConnectionClosed = 1;
inline constexpr int kBadHandle = 2;
inline constexpr int kBadVectorData = 3;
inline constexpr int kBadVersion = 4;
inline constexpr int kBadArgs = 5;
inline constexpr int kNoGroup = 6;
inline constexpr int kAllocFail = 7;
inline constexpr int kNoVec = 11;
inline constexpr int kBadCommand = 13;
inline constexpr int kUnexpectedReply = 16;
inline constexpr int kUnexpectedDataType = 17;

} // namespace corvane::srd
