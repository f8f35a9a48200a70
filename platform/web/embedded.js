// SPDX-License-Identifier: MIT
// The single-file page carries its wasm as a data: URL. Compiled from the
// bytes themselves it takes no request at all, not even one for data:; and
// compiled at once (it is small), the program draws its first frame before
// the page's first paint, instead of after a round through the event loop.
// A page that may not compile WebAssembly says so rather than never start.
Module.instantiateWasm = (imports, receive) => {
  try {
    receive(new WebAssembly.Instance(new WebAssembly.Module(tryParseAsDataURI(wasmBinaryFile)), imports));
  } catch (error) {
    abort(error);
  }
  return {};
};
