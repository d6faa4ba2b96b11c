#pragma once

#include "core/common/json_util.h"

#include <QString>

// Lenient reading of another program's JSON answer: a member that is missing or of the wrong type reads as
// nothing, never as an error.
namespace json_lookup {

// The member of an object; a null value when the value is no object or has no such member.
inline const Json &member(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found != object.end() ? *found : none;
}

// The text of a string value; "" for any other value.
inline QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

inline bool isTrue(const Json &value)
{
    return value.is_boolean() && value.get<bool>();
}

} // namespace json_lookup
