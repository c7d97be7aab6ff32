// Interface ids of the Windows runtime's parameterised types (typed event handlers, boxed
// values) are not in any header: the runtime derives each from the type's signature text as a
// name-based SHA-1 UUID, and so do we.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ruvo::host {

struct InterfaceId {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};

std::array<uint8_t, 20> Sha1(std::string_view bytes);

// The id of the type with this signature.
InterfaceId ParameterizedInterfaceId(std::string_view signature);
// "pinterface({generic id};argument;argument)".
std::string ParameterizedSignature(std::string_view genericId, std::initializer_list<std::string_view> arguments);
// Lower-case, without braces: "5541d8a7-497c-5aa4-86fc-7713adbf2a2c".
std::string FormatInterfaceId(const InterfaceId &id);

// The three the toast pipeline needs.
InterfaceId ToastActivatedHandlerId(); // typed event handler of (toast notification, object)
InterfaceId ToastFailedHandlerId();    // typed event handler of (toast notification, failed event arguments)
InterfaceId DateTimeReferenceId();     // reference of a date-time

} // namespace ruvo::host
