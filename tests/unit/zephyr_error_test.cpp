// Operating-system errors become OSError with the positive number, after one
// log line that names the error (or gives its number).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "ports/zephyr-tw/zephyr_error.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "sim/zephyr/printk.h"
#include "tests/unit/vm_fixture.h"

namespace {

class ZephyrError : public VmFixture {};

std::string slurp(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

TEST_F(ZephyrError, NamedAndUnnamedErrors) {
    const struct {
        int err;
        const char *log;
    } cases[] = {
        {-134, "ENOTSUP"}, {-128, "ENOTCONN"}, {-112, "EADDRINUSE"},
        {-22, "EINVAL"},   {-5, "EIO"},        {-99, "Zephyr error -99"},
    };
    // Per process: other test processes may run at the same time.
    std::string path = ::testing::TempDir() + "zephyr_error_test." + std::to_string(getpid()) + ".log";
    // Deleting the file at the start of each round keeps a line logged for one case from
    // satisfying the search made for a later one.
    for (auto &c : cases) {
        remove(path.c_str());
        sim_log_open(path.c_str());
        nlr_buf_t nlr;
        // Stays OV_NO_OBJECT if raise_zephyr_error returns instead of raising, which ASSERT_NE
        // then reports with the error number.
        ov_obj_t exc = OV_NO_OBJECT;
        if (nlr_push(&nlr) == 0) {
            raise_zephyr_error(c.err);
            nlr_pop();
        } else {
            exc = nlr.ret_val;
        }
        // The log is closed before ASSERT_NE, which leaves the function when it fails, and before
        // slurp reads the file.
        sim_log_close();
        ASSERT_NE(exc, OV_NO_OBJECT) << c.err;
        EXPECT_TRUE(ov_obj_is_type(exc, &ov_type_OSError));
        // The sign is flipped on the way: -134 must arrive as 134.
        EXPECT_EQ(ov_obj_exception_get_value(exc), ov_obj_new_small_int(-c.err));
        std::string log = slurp(path);
        // The appended newline makes the name end its line, so a longer name that merely starts
        // the same does not match.
        EXPECT_NE(log.find(std::string(c.log) + "\n"), std::string::npos) << log;
    }
    remove(path.c_str());
}

TEST_F(ZephyrError, ZeroReturns) {
    nlr_buf_t nlr;
    bool returned = false;
    if (nlr_push(&nlr) == 0) {
        raise_zephyr_error(0);
        // Reached only if the call came back; a raise would resume at nlr_push with a nonzero
        // result and skip this block.
        returned = true;
        nlr_pop();
    }
    EXPECT_TRUE(returned);
}
