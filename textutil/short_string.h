#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrune {

// A string of 0 to 255 bytes of code page 437, held inline: copying one never
// touches the heap. Every operation that would make it longer keeps the first
// 255 bytes, so no caller ever has to check a length.
class ShortString {
  public:
    static constexpr std::size_t MaxLength = 255;

    constexpr ShortString() { ClearWhenConstant(); }
    constexpr ShortString(std::string_view text) {
        ClearWhenConstant();
        Assign(text);
    }
    // Copies move only the bytes in use: a line is mostly far shorter than
    // its room, and lines are copied on every step of every scan.
    constexpr ShortString(const ShortString& other) : length_(other.length_) {
        ClearWhenConstant();
        std::copy_n(other.bytes_.data(), length_, bytes_.data());
    }
    constexpr ShortString& operator=(const ShortString& other) {
        if (this != &other) {
            length_ = other.length_;
            std::copy_n(other.bytes_.data(), length_, bytes_.data());
        }
        return *this;
    }
    constexpr ShortString(const char* text) : ShortString(std::string_view(text)) {}
    ShortString(const std::string& text) : ShortString(std::string_view(text)) {}

    constexpr void Assign(std::string_view text) {
        length_ = static_cast<std::uint8_t>(std::min(text.size(), MaxLength));
        std::copy_n(text.data(), length_, bytes_.data());
    }

    [[nodiscard]] constexpr std::size_t size() const { return length_; }
    [[nodiscard]] constexpr bool empty() const { return length_ == 0; }
    [[nodiscard]] constexpr bool full() const { return length_ == MaxLength; }
    [[nodiscard]] constexpr const char* data() const { return bytes_.data(); }
    [[nodiscard]] constexpr char* data() { return bytes_.data(); }
    [[nodiscard]] constexpr std::string_view view() const { return {bytes_.data(), length_}; }
    constexpr operator std::string_view() const { return view(); }

    // Bytes are unsigned code page 437 codes; index 0 is the first character.
    [[nodiscard]] constexpr std::uint8_t operator[](std::size_t index) const {
        return static_cast<std::uint8_t>(bytes_[index]);
    }
    constexpr void Set(std::size_t index, std::uint8_t code) {
        bytes_[index] = static_cast<char>(code);
    }

    constexpr void Append(std::string_view text) {
        const std::size_t room = MaxLength - length_;
        const std::size_t taken = std::min(text.size(), room);
        std::copy_n(text.data(), taken, bytes_.data() + length_);
        length_ = static_cast<std::uint8_t>(length_ + taken);
    }
    constexpr void Append(char ch) {
        if (length_ < MaxLength) {
            bytes_[length_++] = ch;
        }
    }
    constexpr void Resize(std::size_t length, char fill = ' ') {
        length = std::min(length, MaxLength);
        for (std::size_t i = length_; i < length; ++i) {
            bytes_[i] = fill;
        }
        length_ = static_cast<std::uint8_t>(length);
    }

    constexpr ShortString& operator+=(std::string_view text) {
        Append(text);
        return *this;
    }
    constexpr ShortString& operator+=(char ch) {
        Append(ch);
        return *this;
    }

    friend constexpr ShortString operator+(ShortString left, std::string_view right) {
        left.Append(right);
        return left;
    }
    friend constexpr bool operator==(const ShortString& left, std::string_view right) {
        return left.view() == right;
    }

  private:
    // The bytes beyond the length are never read, so at run time they are
    // left as they are; a constant needs every byte to have a value.
    constexpr void ClearWhenConstant() {
        if (std::is_constant_evaluated()) {
            bytes_.fill('\0');
        }
    }

    std::array<char, MaxLength> bytes_;
    std::uint8_t length_ = 0;
};

}  // namespace kestrune
