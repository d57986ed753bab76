#!/usr/bin/python3
"""A transducer played by pymodbus, an independent Modbus TCP server, for the suite's tests.

Holding registers 0-99 hold 1000 + n, input registers 0-99 hold the state register 0x1234 at 0
and 2000 + n above; the parameter memory is reached by the device's file records (functions 20
and 21, file 8000h: absolute byte addresses), which stock pymodbus does not serve. Listens on a
free port of 127.0.0.1 and prints it as its first line; runs until killed.
"""
import asyncio
import struct

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.file_message import (ReadFileRecordRequest, ReadFileRecordResponse,
                                   WriteFileRecordRequest, WriteFileRecordResponse)
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusSocketFramer

MEMORY = bytearray((3 * i + 1) & 0xFF for i in range(0x10000))


class ParamsReadResponse(ReadFileRecordResponse):
    """One record: its length byte, reference type 6, the data."""

    def __init__(self, data=b"", **kwargs):
        ReadFileRecordResponse.__init__(self, **kwargs)
        self.data = data

    def encode(self):
        return struct.pack(">BBB", len(self.data) + 2, len(self.data) + 1, 6) + self.data


class ParamsReadRequest(ReadFileRecordRequest):
    """The device's read: byte count, reference type 6, file, record (the byte address), length
    in words; its byte count is not the standard's, so the request is read by its fields."""

    def decode(self, data):
        _, _, self.file, self.record, self.words = struct.unpack(">BBHHH", data[:8])

    def execute(self, context):
        start = self.record
        return ParamsReadResponse(bytes(MEMORY[start:start + 2 * self.words]))


class ParamsWriteRequest(WriteFileRecordRequest):
    """The device's write: the whole request is echoed once the bytes are stored."""

    def decode(self, data):
        self.raw = bytes(data)
        _, _, _, self.record, self.words = struct.unpack(">BBHHH", data[:8])
        self.data = data[8:8 + 2 * self.words]

    def execute(self, context):
        MEMORY[self.record:self.record + len(self.data)] = self.data
        response = WriteFileRecordResponse()
        response.encode = lambda: self.raw
        return response


async def main():
    holding = ModbusSequentialDataBlock(0, [1000 + n for n in range(100)])
    inputs = ModbusSequentialDataBlock(0, [0x1234] + [2000 + n for n in range(1, 100)])
    device = ModbusSlaveContext(hr=holding, ir=inputs, zero_mode=True)
    context = ModbusServerContext(slaves={1: device, 7: device}, single=False)
    server = ModbusTcpServer(context, ModbusSocketFramer, None, ("127.0.0.1", 0))
    for request in (ParamsReadRequest, ParamsWriteRequest):
        server.decoder.register(request)
    task = asyncio.create_task(server.serve_forever())
    while server.server is None:
        await asyncio.sleep(0.01)
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await task


asyncio.run(main())
