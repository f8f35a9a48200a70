// SPDX-License-Identifier: MIT
// The single-file page carries its wasm as a data: URL. Compiled from the
// bytes themselves it takes no request at all, not even one for data:; and
// compiled at once (it is small), the program draws its first frame before
// the page's first paint, instead of after a round through the event loop.
Module.instantiateWasm = (imports, receive) => {
  receive(new WebAssembly.Instance(new WebAssembly.Module(tryParseAsDataURI(wasmBinaryFile)), imports));
  return {};
};
