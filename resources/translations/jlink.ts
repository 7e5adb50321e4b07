<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnCtrlJLinkClass::BurnCtrlJLink</name>
    <message>
        <source>Erase flash faild.</source>
        <translation>擦除文件失败。</translation>
    </message>
    <message>
        <source>Encrypted firmware packages cannot be burned through J-Link: the commander reads the images from files, and decrypted firmware is never written to disk.</source>
        <translation>加密固件包不能通过 J-Link 烧录：命令程序只能从文件读取镜像，而解密后的固件从不写入磁盘。</translation>
    </message>
    <message>
        <source>The J-Link work folder &quot;%1&quot; cannot be handed to the commander: its path holds a control character.</source>
        <translation>J-Link 工作目录“%1”不能交给命令程序：其路径含有控制字符。</translation>
    </message>
    <message>
        <source>A J-Link run is already in progress.</source>
        <translation>J-Link 烧录正在进行中。</translation>
    </message>
    <message>
        <source>There is no image to burn.</source>
        <translation>没有可烧录的镜像。</translation>
    </message>
    <message>
        <source>J-Link burn failed; trying again (%1 of %2).</source>
        <translation>J-Link 烧录失败，正在重试（第 %1 次，共 %2 次）。</translation>
    </message>
    <message>
        <source>Image &quot;%1&quot; cannot be copied into the J-Link work folder: %2</source>
        <translation>镜像“%1”无法复制到 J-Link 工作目录：%2</translation>
    </message>
    <message>
        <source>The J-Link work folder %1 cannot be made: %2</source>
        <translation>无法创建 J-Link 工作目录 %1：%2</translation>
    </message>
    <message>
        <source>Image &quot;%1&quot; names no file.</source>
        <translation>镜像“%1”未指定文件。</translation>
    </message>
    <message>
        <source>The J-Link folder is not set: choose it in &quot;J-Link Settings&quot; or give -jlinkpath:.</source>
        <translation>未设置 J-Link 目录：请在“J-Link Settings”中选择，或用 -jlinkpath: 指定。</translation>
    </message>
    <message>
        <source>The J-Link commander &quot;%1&quot; could not be started: %2</source>
        <translation>J-Link 命令程序“%1”无法启动：%2</translation>
    </message>
    <message>
        <source>The J-Link commander did not end within %1 ms and was stopped.</source>
        <translation>J-Link 命令程序未在 %1 毫秒内结束，已被终止。</translation>
    </message>
</context>
</TS>
