// The FSK message parser on its own, with messages the line can deliver but no transmitter sends.

#include "dsp/fsk_callerid.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace bina::dsp::test {
namespace {

// Holds a message at the very end of readable memory: a read past its last byte faults, which
// shows over-reads even inside spandsp, which no sanitizer instruments.
class EdgeOfMemory {
public:
    EdgeOfMemory() : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base_ = static_cast<std::uint8_t*>(p);
        EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    }
    ~EdgeOfMemory() { munmap(base_, 2 * page_); }
    const std::uint8_t* place(const std::vector<std::uint8_t>& msg)
    {
        std::uint8_t* at = base_ + page_ - msg.size();
        if (!msg.empty())
            std::memcpy(at, msg.data(), msg.size());
        return at;
    }

private:
    std::size_t page_;
    std::uint8_t* base_ = nullptr;
};

struct FskParseCase {
    std::string name;
    std::vector<std::uint8_t> message;
    bool valid;
    std::string number;
    std::string callerName;
};
void PrintTo(const FskParseCase& c, std::ostream* os)
{
    *os << c.name;
}
class FskParse : public ::testing::TestWithParam<FskParseCase> {};

TEST_P(FskParse, StaysInsideTheMessage)
{
    const FskParseCase& c = GetParam();
    EdgeOfMemory memory;
    const auto id = parseFskCallerId(memory.place(c.message), c.message.size());
    ASSERT_EQ(id.has_value(), c.valid);
    if (id) {
        EXPECT_EQ(id->number, c.number);
        EXPECT_EQ(id->name, c.callerName);
    }
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> values)
{
    return {values.begin(), values.end()};
}

INSTANTIATE_TEST_SUITE_P(
    Structures, FskParse,
    ::testing::Values(
        FskParseCase{"MdmfNumberAndName", bytes({0x80, 9, 0x02, 3, '1', '9', '0', 0x07, 2, 'A', 'B'}), true, "190",
                     "AB"},
        FskParseCase{"SdmfNumber", bytes({0x04, 11, '0', '1', '0', '1', '1', '2', '0', '0', '1', '9', '0'}), true,
                     "190", ""},
        FskParseCase{"Empty", {}, false, "", ""}, FskParseCase{"TypeOnly", bytes({0x80}), false, "", ""},
        FskParseCase{"EndsAfterAFieldType", bytes({0x80, 1, 0x02}), false, "", ""},
        FskParseCase{"EndsAfterAFieldTypeLater", bytes({0x80, 6, 0x02, 3, '1', '9', '0', 0x07}), false, "", ""},
        FskParseCase{"FieldLongerThanTheMessage", bytes({0x80, 4, 0x07, 200, 'A', 'B'}), false, "", ""},
        FskParseCase{"SdmfShorterThanItsDate", bytes({0x04, 3, '0', '1', '0'}), false, "", ""},
        FskParseCase{"OtherMessageType", bytes({0x82, 3, 0x0B, 1, 0xFF}), false, "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bina::dsp::test
