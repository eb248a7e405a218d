// The program's own throw helpers and terminate handler (linked into this test program as into the
// product): the checks of strings and containers throw what a catch of std::exception takes, with the
// library's messages, and an exception that nothing catches ends the program with exit code 3.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <bitset>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The message of what body throws, when that is a std::exception; "no exception" otherwise.
std::string MessageOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(StubRuntime, ChecksThrowTheLibrarysMessages)
{
    const std::string abc = "abc";
    std::vector<int> three(3);
    const std::bitset<8> bits;
    const struct {
        const char* name;
        std::function<void()> body;
        const char* message;
    } cases[] = {
        {"substr", [&] { (void)abc.substr(4); },
         "basic_string::substr: __pos (which is 4) > this->size() (which is 3)"},
        {"string at", [&] { (void)abc.at(3); }, "basic_string::at: __n (which is 3) >= this->size() (which is 3)"},
        {"vector at", [&] { (void)three.at(7); },
         "vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)"},
        {"bitset test", [&] { (void)bits.test(9); },
         "bitset::test: __position (which is 9) >= _Nb (which is 8)"},
        {"string too long", [] { std::string s; s.reserve(std::string().max_size() + 1); },
         "basic_string::_M_create"},
        {"vector too long", [] { std::vector<int> v(std::vector<int>().max_size() + 1); },
         "cannot create std::vector larger than max_size()"},
        {"stoi", [] { (void)std::stoi("x"); }, "stoi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageOf(c.body), c.message) << c.name;
}

TEST(StubRuntime, AllocationFailuresKeepTheirStandardTypes)
{
    std::allocator<int> allocator;
    const size_t tooMany = std::allocator_traits<std::allocator<int>>::max_size(allocator) + 1;
    const size_t beyondAddressSpace = static_cast<size_t>(-1) / sizeof(int) + 1;
    EXPECT_THROW((void)allocator.allocate(tooMany), std::bad_alloc);
    EXPECT_THROW((void)allocator.allocate(beyondAddressSpace), std::bad_array_new_length);
}

TEST(StubRuntimeDeathTest, UncaughtExceptionEndsWithCode3AndNoMessage)
{
    // As when an exception meets a callback from the system: it leaves a function that throws nothing,
    // and the program terminates. The library's handler would name the exception on standard error;
    // this one only aborts.
    const auto leaves = []() noexcept { (void)std::string().at(1); };
    EXPECT_EXIT(leaves(), testing::ExitedWithCode(3), testing::Not(testing::HasSubstr("terminate called")));
}

} // namespace
