// Reads a rectangle of a private X display's screen, straight over the X protocol (one GetImage
// on the root window), so that a picture of the window needs neither the engine nor another tool.
// Only what Xvfb at depth 24 needs: 32 bits per pixel, least significant byte first.
import { createConnection } from "node:net";

const GET_IMAGE = 73;
const Z_PIXMAP = 2;
const ALL_PLANES = 0xffffffff;

// Collects the socket's bytes and hands out exactly `count` of them at a time.
function reader(socket) {
  let buffered = Buffer.alloc(0);
  let wake = () => {};
  let failure;
  socket.on("data", (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    wake();
  });
  const fail = (error) => {
    failure = error;
    wake();
  };
  socket.on("error", fail);
  socket.on("close", () => fail(new Error("the X server closed the connection")));
  return async function read(count) {
    while (buffered.length < count) {
      if (failure) throw failure;
      await new Promise((done) => (wake = done));
    }
    const taken = buffered.subarray(0, count);
    buffered = buffered.subarray(count);
    return taken;
  };
}

const pad4 = (length) => (length + 3) & ~3;

// The rectangle { x, y, width, height } of display `display` (":N") as { width, height, channels:
// 3, pixels } in RGB.
export async function readScreen(display, { x, y, width, height }) {
  const number = /^:(\d+)/.exec(display)?.[1];
  if (number === undefined) throw new Error(`not a local display: ${display}`);
  const socket = createConnection(`/tmp/.X11-unix/X${number}`);
  try {
    const read = reader(socket);
    // Little-endian, protocol 11.0, no authorisation (the test's Xvfb runs without one).
    const setup = Buffer.alloc(12);
    setup.write("l", 0, "latin1");
    setup.writeUInt16LE(11, 2);
    socket.write(setup);
    const head = await read(8);
    const body = await read(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) {
      throw new Error(`the X server refused: ${body.toString("latin1", 0, head[1])}`);
    }
    const vendorLength = body.readUInt16LE(16);
    const formats = body[21];
    const screen = 32 + pad4(vendorLength) + 8 * formats;
    const root = body.readUInt32LE(screen);
    const depth = body[screen + 38];

    const request = Buffer.alloc(20);
    request[0] = GET_IMAGE;
    request[1] = Z_PIXMAP;
    request.writeUInt16LE(request.length / 4, 2);
    request.writeUInt32LE(root, 4);
    request.writeInt16LE(x, 8);
    request.writeInt16LE(y, 10);
    request.writeUInt16LE(width, 12);
    request.writeUInt16LE(height, 14);
    request.writeUInt32LE(ALL_PLANES, 16);
    socket.write(request);

    const reply = await read(32);
    if (reply[0] !== 1) throw new Error(`GetImage failed with X error ${reply[1]}`);
    const data = await read(reply.readUInt32LE(4) * 4);
    if (depth !== 24 || data.length < width * height * 4) {
      throw new Error(`unsupported screen: depth ${depth}, ${data.length} bytes`);
    }
    const pixels = new Uint8Array(width * height * 3);
    for (let i = 0; i < width * height; ++i) {
      pixels[i * 3] = data[i * 4 + 2];
      pixels[i * 3 + 1] = data[i * 4 + 1];
      pixels[i * 3 + 2] = data[i * 4];
    }
    return { width, height, channels: 3, pixels };
  } finally {
    socket.destroy();
  }
}
