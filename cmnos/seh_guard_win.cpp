#include "cmnos/seh_guard.h"

#include <windows.h>

namespace {

// The first two fields are what the system walks (EXCEPTION_REGISTRATION_RECORD);
// the rest is ours, found again from the frame address the system hands back.
struct GuardFrame {
  GuardFrame* next;
  void* handler;
  void* jumpBuffer[5];
  DWORD exceptionCode;
};

GuardFrame* CurrentFrame() {
  GuardFrame* frame;
  asm volatile("movl %%fs:0, %0" : "=r"(frame));
  return frame;
}

void SetCurrentFrame(GuardFrame* frame) {
  asm volatile("movl %0, %%fs:0" : : "r"(frame) : "memory");
}

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* establisher,
                                                       CONTEXT*, void*) {
  // Unwind passes (ours or another frame's) need nothing from us.
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
    return ExceptionContinueSearch;
  GuardFrame* frame = static_cast<GuardFrame*>(establisher);
  frame->exceptionCode = record->ExceptionCode;
  // Runs the unwind handlers of the frames the callee pushed and leaves FS:[0]
  // pointing at our frame; then control returns to RunGuarded's landing point.
  RtlUnwind(frame, nullptr, record, nullptr);
  __builtin_longjmp(frame->jumpBuffer, 1);
}

}  // namespace

// noipa: the landing point of __builtin_setjmp must survive optimisation, and
// the callee is called through a volatile pointer so it is never inlined into
// the guarded region (GCC would otherwise drop the landing point).
__attribute__((noipa)) GuardOutcome RunGuarded(GuardedRoutine routine, void* context) {
  volatile GuardedRoutine callee = routine;
  GuardFrame frame;
  frame.handler = reinterpret_cast<void*>(&GuardHandler);
  frame.exceptionCode = 0;
  frame.next = CurrentFrame();
  SetCurrentFrame(&frame);
  if (__builtin_setjmp(frame.jumpBuffer) == 0) {
    uint32_t result = callee(context);
    SetCurrentFrame(frame.next);
    return GuardOutcome{false, 0, result};
  }
  GuardFrame* volatile self = &frame;
  SetCurrentFrame(self->next);
  return GuardOutcome{true, self->exceptionCode, 0};
}
