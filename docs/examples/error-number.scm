<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <UInt8 name="A" addr="0x10"/>
</Object>
