// Non-local return: jumps through nested handlers, the jump callbacks that
// run on the way, and the frame-stack level restored at the target.
#include <gtest/gtest.h>

#include <vector>

#include "py/nlr.h"
#include "py/state.h"

namespace {

// A callback receives nothing but its context pointer, so the list is reached through this
// file-level pointer. SetUp aims it at the current fixture's calls before a callback can run.
std::vector<int> *trail;

// node has to stay the first member: the address registered is that of node, and record casts its
// context back to the whole struct to read id.
struct recorded_node {
    nlr_jump_callback_node_t node;
    int id;
};

void record(void *ctx) { trail->push_back(((recorded_node *)ctx)->id); }

// Each level registers a callback in its own frame, below the handler.
[[noreturn]] __attribute__((noinline)) void raise_through(int depth, ov_obj_t val) {
    // Starting from depth 3, nodes 3, 2 and 1 are registered before the jump, so the newest is 1
    // and the trail reads 1, 2, 3.
    if (depth == 0) {
        nlr_jump(val);
    }
    // The node lives in this stack frame and is linked by address. The function must not return
    // normally, or the chain would point into a dead frame.
    recorded_node node;
    node.id = depth;
    nlr_push_jump_callback(&node.node, record);
    raise_through(depth - 1, val);
}

__attribute__((noinline)) void inner_handler(nlr_buf_t *outer, recorded_node *outer_cb) {
    nlr_buf_t inner;
    // nlr_push returns 0 when the buffer is registered. A later jump makes it return a second time
    // with a nonzero value, which leads to the else branch.
    if (nlr_push(&inner) == 0) {
        raise_through(3, ov_obj_new_small_int(7));
    } else {
        EXPECT_EQ(inner.ret_val, ov_obj_new_small_int(7));
        EXPECT_EQ(ov_state_ctx.roots.nlr_top, outer);   // the inner buffer is unlinked
        EXPECT_EQ(*trail, (std::vector<int>{1, 2, 3})); // newest first
        EXPECT_EQ(ov_state_ctx.roots.nlr_jump_callback_top, &outer_cb->node);
    }
}

// Registers a callback between the two handlers: the inner jump must leave it.
[[noreturn]] __attribute__((noinline)) void between_handlers(nlr_buf_t *outer) {
    recorded_node outer_cb;
    outer_cb.id = 100;
    nlr_push_jump_callback(&outer_cb.node, record);
    inner_handler(outer, &outer_cb);
    // The inner buffer is gone by now, so this jump lands in the outer handler and runs the
    // callback with id 100 on its way.
    nlr_jump(ov_obj_new_small_int(9));
}

class Nlr : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = ov_state_ctx.thread;
        saved_roots = ov_state_ctx.roots;
        // Both chains start empty, which lets the tests expect nullptr once their own buffers and
        // callbacks are unlinked.
        ov_state_ctx.roots.nlr_top = nullptr;
        ov_state_ctx.roots.nlr_jump_callback_top = nullptr;
        ov_state_ctx.thread.pystack_cur = nullptr;
        trail = &calls;
    }
    void TearDown() override {
        ov_state_ctx.thread = saved;
        ov_state_ctx.roots = saved_roots;
    }
    ov_state_thread_t saved;
    ov_state_roots_t saved_roots;
    std::vector<int> calls;
};

} // namespace

TEST_F(Nlr, JumpReachesInnermostHandlerAndRunsOnlyItsCallbacks) {
    nlr_buf_t outer;
    if (nlr_push(&outer) == 0) {
        between_handlers(&outer);
    } else {
        EXPECT_EQ(outer.ret_val, ov_obj_new_small_int(9));
        EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 100}));
        EXPECT_EQ(ov_state_ctx.roots.nlr_top, nullptr);
        EXPECT_EQ(ov_state_ctx.roots.nlr_jump_callback_top, nullptr);
    }
}

TEST_F(Nlr, PopOnTheNormalPathAndPoppedCallbacks) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        EXPECT_EQ(ov_state_ctx.roots.nlr_top, &buf);
        recorded_node a = {{}, 1}, b = {{}, 2};
        nlr_push_jump_callback(&a.node, record);
        nlr_push_jump_callback(&b.node, record);
        // Callbacks come off in reverse order of registration, so b goes first and the trail holds
        // just 2.
        nlr_pop_jump_callback(true);  // runs b
        nlr_pop_jump_callback(false); // a is dropped unrun
        nlr_pop();
    } else {
        FAIL() << "no jump expected";
    }
    EXPECT_EQ(calls, (std::vector<int>{2}));
    EXPECT_EQ(ov_state_ctx.roots.nlr_top, nullptr);
    EXPECT_EQ(ov_state_ctx.roots.nlr_jump_callback_top, nullptr);
}

TEST_F(Nlr, FrameStackLevelIsRestored) {
    uint8_t pystack[64];
    // The level is 8 at registration and 40 at the jump; the check after the if must find 8 again.
    ov_state_ctx.thread.pystack_cur = pystack + 8;
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        ov_state_ctx.thread.pystack_cur = pystack + 40; // frames taken after registering
        nlr_jump(ov_const_none);
    }
    EXPECT_EQ(ov_state_ctx.thread.pystack_cur, pystack + 8);
}

static int called_with = 0;
static ov_obj_dict_t *const fake_globals = (ov_obj_dict_t *)0x1000;
static ov_obj_dict_t *const fake_locals = (ov_obj_dict_t *)0x2000;

[[noreturn]] __attribute__((noinline)) static void raise_with_helper_callbacks() {
    nlr_jump_callback_node_globals_locals_t gl;
    gl.globals = fake_globals;
    gl.locals = fake_locals;
    nlr_push_jump_callback(&gl.callback, ov_globals_locals_set_from_nlr_jump_callback);
    nlr_jump_callback_node_call_function_1_t call;
    call.func = [](void *arg) { called_with = *(int *)arg; };
    int arg = 42;
    // arg is a local of this frame, so the callback has to read it before the stack is unwound.
    call.arg = &arg;
    nlr_push_jump_callback(&call.callback, ov_call_function_1_from_nlr_jump_callback);
    // Clearing both roots after registration means the final check passes only if the callback put
    // the fake pointers back.
    ov_state_ctx.roots.dict_globals = nullptr;
    ov_state_ctx.roots.dict_locals = nullptr;
    nlr_jump(ov_const_none);
}

TEST_F(Nlr, CallbackHelpersRestoreGlobalsAndCallFunctions) {
    nlr_buf_t buf;
    if (nlr_push(&buf) == 0) {
        raise_with_helper_callbacks();
    }
    EXPECT_EQ(ov_state_ctx.roots.dict_globals, fake_globals);
    EXPECT_EQ(ov_state_ctx.roots.dict_locals, fake_locals);
    EXPECT_EQ(called_with, 42);
}
