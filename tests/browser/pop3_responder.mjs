// A scripted POP3 server on loopback holding one message: it says yes to
// every login, serves the message, takes its deletion and records each
// command line it was sent, in order, for the test to compare.
import { createServer } from 'node:net';

function replyTo(verb, message) {
  switch (verb) {
    case 'USER':
    case 'PASS':
    case 'DELE':
      return '+OK\r\n';
    case 'STAT':
      return `+OK 1 ${message.length}\r\n`;
    case 'LIST':
      return `+OK 1 message\r\n1 ${message.length}\r\n.\r\n`;
    case 'RETR':
      return `+OK ${message.length} octets\r\n${message}.\r\n`;
    case 'QUIT':
      return '+OK bye\r\n';
    default:
      return '-ERR not scripted\r\n';
  }
}

// Resolves to { port, commands, close() } once the server listens.
// `message` is the message's text with CRLF line ends and no line that is a
// single dot.
export function startPop3Responder(message) {
  const commands = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    socket.setEncoding('latin1');
    socket.write('+OK scripted POP3 server ready\r\n');
    let buffer = '';
    socket.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\r\n')) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        commands.push(line);
        const verb = line.split(' ')[0].toUpperCase();
        socket.write(replyTo(verb, message));
        if (verb === 'QUIT') socket.end();
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      port: server.address().port,
      commands,
      close: () => new Promise((done) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => done());
      }),
    }));
  });
}
