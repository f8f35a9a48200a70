// SPDX-License-Identifier: MIT
// The single-file page carries its wasm as a data: URL. Compiled from the
// bytes themselves, it takes no request at all, not even one for data:.
Module.instantiateWasm = (imports, receive) => {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(result => receive(result.instance));
  return {};
};
