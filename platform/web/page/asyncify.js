// Suspends the program without promise integration, for browsers that lack
// it: the program is the copy made by binaryen's asyncify pass
// (quellbrook-asyncify.wasm), which can unwind its call stack into a buffer
// of its own memory and later rewind it to where it stopped.
//
// A suspending import that answers at once (no promise) returns as any
// import does. One that gives a promise starts the unwind and keeps it; when the
// program's entry returns unwound, run() waits for the promise, starts the
// rewind and calls the entry again, which comes back into the same import:
// that call stops the rewind and returns what the promise gave.
const unwinding = 1, rewinding = 2;

export function asyncifyDriver() {
  let program = null, data = 0, waiting = null, answer;
  return {
    suspending: (body) => (...args) => {
      if (program.asyncify_get_state() === rewinding) {
        program.asyncify_stop_rewind();
        return answer;
      }
      const result = body(...args);
      if (!(result instanceof Promise)) return result;
      waiting = result;
      program.asyncify_start_unwind(data);
    },
    // Calls entry until it returns without being unwound.
    async run(exports, entry) {
      program = exports;
      data = exports.QbAsyncifyData.value;
      for (;;) {
        const result = entry();
        if (program.asyncify_get_state() !== unwinding) return result;
        program.asyncify_stop_unwind();
        answer = await waiting;
        program.asyncify_start_rewind(data);
      }
    },
  };
}
