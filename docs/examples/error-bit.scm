<?xml version="1.0" encoding="UTF-8"?>
<Object name="Device">
  <UInt8 name="Flag" field="1"/>
</Object>
