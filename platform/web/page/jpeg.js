// JPEG decoding with libjpeg-turbo built for WebAssembly (the npm package
// @cwasm/jpeg-turbo; its Node loader is not used, only its .wasm). Synchronous,
// so the program's picture loader stays as it is.

const TJPF_RGBA = 7;

// The module reports errors by longjmp, which here throws: the instance is
// then left half-way and is replaced by a fresh one.
class Failed extends Error {}

export async function loadJpegDecoder(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  const module = await WebAssembly.compile(await response.arrayBuffer());
  const fresh = () => new WebAssembly.Instance(module, {
    env: { setjmp: () => 0, longjmp: () => { throw new Failed('jpeg'); } },
    wasi_snapshot_preview1: {
      proc_exit: () => { throw new Failed('exit'); },
      environ_sizes_get: () => 0, environ_get: () => 0, fd_close: () => 0, fd_seek: () => 0, fd_write: () => 0,
    },
  }).exports;
  let jt = fresh();

  // Runs f(jt, input pointer, decompressor) with the data in the decoder's
  // memory; null when the decoder failed.
  function withData(data, f) {
    let input = 0, handle = 0;
    try {
      input = jt.malloc(data.length);
      if (!input) return null;
      new Uint8Array(jt.memory.buffer, input, data.length).set(data);
      handle = jt.tjInitDecompress();
      if (!handle) return null;
      return f(input, handle);
    } catch (e) {
      if (!(e instanceof Failed) && !(e instanceof WebAssembly.RuntimeError)) throw e;
      jt = fresh();
      input = handle = 0;
      return null;
    } finally {
      if (handle) jt.tjDestroy(handle);
      if (input) jt.free(input);
    }
  }

  return {
    header(data) {
      return withData(data, (input, handle) => {
        const meta = jt.malloc(16);
        const status = jt.tjDecompressHeader3(handle, input, data.length, meta, meta + 4, meta + 8, meta + 12);
        const [width, height] = new Uint32Array(jt.memory.buffer, meta, 2);
        jt.free(meta);
        return status === 0 && width > 0 && height > 0 ? { width, height } : null;
      });
    },
    // Into out (width x height x 4, red first); true when clean. A damaged
    // picture leaves what could be decoded.
    decode(data, out, width, height) {
      let output = 0;
      const result = withData(data, (input, handle) => {
        output = jt.malloc(width * height * 4);
        if (!output) return null;
        const status = jt.tjDecompress2(handle, input, data.length, output, width, width * 4, height, TJPF_RGBA, 0);
        out.set(new Uint8Array(jt.memory.buffer, output, width * height * 4));
        return status === 0;
      });
      if (output && result !== null) jt.free(output);
      return result === true;
    },
  };
}
