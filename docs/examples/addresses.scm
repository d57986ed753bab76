<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <UInt8 name="a"/>
  <UInt16 name="b"/>
  <UInt8 name="c" field="1" bit="0" bitc="4"/>
  <UInt8 name="d" field="1" bit="4" bitc="3"/>
  <UInt8 name="e" field="1" bit="7"/>
  <Int32 name="f" addr="16"/>
  <Object name="Tail" addr="8">
    <UInt16 name="g"/>
  </Object>
  <UInt8 name="h"/>
</Object>
