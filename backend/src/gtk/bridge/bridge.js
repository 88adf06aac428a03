// The bridge script: injected into the app's own page at document start, top frame only, before
// any page script, as `(<this function>)(<settings>)`; it makes the frozen global `TessanShell`
// through which the page calls the backend and hears its events.
//
// It runs in the page's own world, which the page's scripts share, so everything used at call
// time (the message handler, fetch, the builtins) is taken now, before they can replace it, and
// the token stays in this closure. Nothing here looks up a global, a prototype method or an
// iterator once the page runs: a page that replaces them changes neither what is sent nor how
// answers look. Request options and headers have no prototype, so no getter a page script puts on
// Object.prototype sees them.
//
// Calls go as script messages, or, with long strings, as POSTs to the invoke endpoint, one part of
// the long strings at a time (the form of both is described with the backend's reading of them).
// Between parts the script lets the page's other tasks run. Either way the answer is the envelope
// {"ok": value} or {"err": message}; the page gets the value, or the message as a plain string.
(settings) => {
  "use strict";
  const { token, longLength, maxArguments, argumentsTooLarge } = settings;
  const { tokenHeader, partHeader, partLength, accepted, invokeUrl } = settings;
  const channel = window.webkit.messageHandlers[settings.handler];
  const post = channel.postMessage.bind(channel);
  const send = window.fetch.bind(window);
  const later = window.setTimeout.bind(window);
  const textOf = Response.prototype.text;
  const statusOf = Object.getOwnPropertyDescriptor(Response.prototype, "status").get;
  const { apply } = Reflect;
  const { defineProperty, freeze, hasOwn, keys } = Object;
  const { isPrototypeOf } = Object.prototype;
  const errorPrototype = Error.prototype;
  const { isArray } = Array;
  const { parse, stringify } = JSON;
  const PromiseType = Promise;
  const { then } = Promise.prototype;
  const toText = String;
  const { charCodeAt, isWellFormed, slice, toWellFormed } = String.prototype;
  const { delete: forget, forEach, set: remember } = Map.prototype;
  const listeners = new Map();
  let nextListener = 1;

  const messageOf = (error) =>
    error !== null && typeof error === "object" && apply(isPrototypeOf, errorPrototype, [error])
      ? error.message
      : error;
  const field = (value) => `${value.length}:${value}`;
  // A lone surrogate is sent as U+FFFD; making it one beforehand keeps it from pairing with the
  // next string's first unit in the body. Most strings are well-formed and are not copied.
  const wellFormed = (value) =>
    apply(isWellFormed, value, []) ? value : apply(toWellFormed, value, []);
  // Top-level long strings go in the body, one after the other, so that the usual single one is
  // sent as it is rather than copied into a new string; the header names them.
  const split = (args) => {
    if (args === null || typeof args !== "object" || isArray(args) || "toJSON" in args) {
      return { text: stringify(args), head: "", body: undefined };
    }
    let rest = args;
    let head = "";
    let body;
    const names = keys(args);
    for (let i = 0; i < names.length; ++i) {
      const key = names[i];
      const value = args[key];
      if (typeof value === "string" && value.length >= longLength) {
        if (rest === args) rest = { ...args };
        delete rest[key];
        head += field(key) + field(toText(value.length));
        body = body === undefined ? wellFormed(value) : body + wellFormed(value);
      }
    }
    return { text: stringify(rest), head, body };
  };
  const answerWith = (resolve, reject) => (reply) => {
    try {
      const outcome = parse(reply);
      if (outcome !== null && typeof outcome === "object") {
        if (hasOwn(outcome, "ok")) return resolve(outcome.ok);
        if (hasOwn(outcome, "err") && typeof outcome.err === "string") return reject(outcome.err);
      }
      reject("The call got no answer.");
    } catch (error) {
      reject(messageOf(error));
    }
  };
  // Where the part from `start` ends: at most partLength units on, never between the halves of a
  // surrogate pair.
  const partEnd = (body, start) => {
    const end = start + partLength;
    if (end >= body.length) return body.length;
    const unit = apply(charCodeAt, body, [end - 1]);
    return unit >= 0xd800 && unit <= 0xdbff ? end - 1 : end;
  };
  // Sends the body one part at a time, each once the one before is taken; the first part's body
  // starts with the call's header (its length ends the part header), and its answer names the
  // call for the parts after it.
  const sendParts = (head, body, answer, failed) => {
    const headers = { __proto__: null, [tokenHeader]: token };
    let call = "0";
    let start = 0;
    const sendPart = () => {
      const end = partEnd(body, start);
      const part = apply(slice, body, [start, end]);
      const first = start === 0;
      headers[partHeader] = first ? `0:0:${end}:${head.length}` : `${call}:${start}:${end - start}`;
      const options = {
        __proto__: null,
        method: "POST",
        cache: "no-store",
        body: first ? head + part : part,
        headers,
      };
      start = end;
      // No callback returns a promise: adopting one would look up its `then`.
      const next = (id) => {
        call = id;
        later(sendPart, 0);
      };
      const read = (response) => {
        const taken = apply(statusOf, response, []) === accepted;
        apply(then, apply(textOf, response, []), [taken ? next : answer, failed]);
      };
      apply(then, send(invokeUrl, options), [read, failed]);
    };
    sendPart();
  };
  const invoke = (command, args = {}) =>
    new PromiseType((resolve, reject) => {
      const failed = (error) => reject(messageOf(error));
      try {
        const call = split(args);
        const name = toText(command);
        const text = call.text === undefined ? "null" : call.text;
        // At least a byte a code unit: longer is above the backend's limit, and is not sent.
        if (text.length > maxArguments) {
          reject(argumentsTooLarge);
          return;
        }
        const answer = answerWith(resolve, reject);
        if (call.body === undefined) {
          apply(then, post({ t: token, c: name, a: text }), [answer, failed]);
          return;
        }
        const head = field(name) + field(text) + call.head;
        sendParts(apply(toWellFormed, head, []), call.body, answer, failed);
      } catch (error) {
        failed(error);
      }
    });
  const listen = (event, handler) => {
    const id = nextListener++;
    return new PromiseType((resolve, reject) => {
      const listening = () => {
        apply(remember, listeners, [id, { event, handler }]);
        resolve(() => {
          apply(forget, listeners, [id]);
          return invoke("event:unlisten", { event, eventId: id });
        });
      };
      apply(then, invoke("event:listen", { event, handler: id }), [listening, reject]);
    });
  };
  const deliver = (key, event, payloadText) => {
    if (key !== token) return false;
    const payload = parse(payloadText);
    apply(forEach, listeners, [
      (entry, id) => {
        if (entry.event === event) entry.handler({ event, id, payload });
      },
    ]);
    return true;
  };
  const shell = { invoke, listen };
  defineProperty(shell, "deliver", { value: deliver });
  defineProperty(window, "TessanShell", { value: freeze(shell), enumerable: true });
};
