<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>McuChipDescription</name>
    <message>
        <source>The MCU chip list %1 does not exist.</source>
        <translation>MCU 芯片列表 %1 不存在。</translation>
    </message>
    <message>
        <source>The MCU model &quot;%1&quot; is not in %2.</source>
        <translation>MCU 型号“%1”不在 %2 中。</translation>
    </message>
    <message>
        <source>The MCU model &quot;%1&quot; has no usable description path in %2.</source>
        <translation>MCU 型号“%1”在 %2 中没有可用的描述文件路径。</translation>
    </message>
    <message>
        <source>The description %1 of the MCU model &quot;%2&quot; does not exist.</source>
        <translation>MCU 型号“%2”的描述文件 %1 不存在。</translation>
    </message>
</context>
</TS>
