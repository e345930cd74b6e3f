// The converter interfaces the host's simulation server calls.
#pragma once

#include "host/api/Com.h"

namespace corvane {

struct IHostNetlist;

struct ISimBackEnd : IUnknown {
    static constexpr Guid kIid = {
        0x883F89A1, 0x0CBC, 0x4D64, {0x9F, 0x90, 0xA1, 0x6C, 0x55, 0x45, 0xFC, 0xC4}};
    // Converts a whole deck; on failure the result is kUnexpected and converted is empty.
    virtual HResult ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) = 0;

protected:
    ~ISimBackEnd() = default;
};

struct ISimFrontEnd : IUnknown {
    // The host publishes no identifier for this interface: a placeholder of our own until it does.
    static constexpr Guid kIid = {
        0x5A1C7E21, 0x3B4D, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
    // Converts one library model or subcircuit text; modelName and varsValues serve subcircuits with "VARS:".
    virtual HResult ConvertModel(const WideString& model, const WideString& modelName,
                                 const WideString& varsValues, WideString& converted) = 0;

protected:
    ~ISimFrontEnd() = default;
};

} // namespace corvane
